#include "app/hooks.h"

#include "app/app_handle.h"
#include "core/log.h"

namespace norvik::app::hooks {

void manage_builder_states(App&) {
    // The pet and the companions are not part of this build yet: their
    // states join here when they are.
}

void on_second_instance(App&) {
    // Until the pet speaks, the repeated start is only recorded.
    log::get("norvik_lib")->info("Norvik avviata di nuovo: resta aperta la prima");
}

void on_exit(App&) {
    // No pet state, model server or archive exists in this build yet.
}

}  // namespace norvik::app::hooks
