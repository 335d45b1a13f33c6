#include "app/hooks.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/chat_start.h"
#include "app/model_command_bodies.h"
#include "app/orderly_exit.h"
#include "app/pet_start.h"
#include "core/log.h"
#include "pet/pet_state.h"

namespace norvik::app::hooks {

void manage_builder_states(App& app) {
    // The companions are not part of this build yet: their states join
    // here when they are.
    auto& table = app.commands();
    ManagedStates& states = app.states();
    states.manage(std::make_shared<pet::PetStateCell>());
    table.set_app_state_ready([&states] { return states.contains<AppState>(); });
    // The system file picker would leave traces outside a portable folder.
    table.set_picker_allowed([&states]() -> std::optional<bool> {
        const auto state = states.find<AppState>();
        if (!state) return std::nullopt;
        return !state->paths.portable();
    });
    register_model_commands(table);
    register_chat(app);
}

void on_setup_done(App& app) {
    start_pet(app);
    start_chat(app);
}

void on_second_instance(App& app) {
    // Until the pet speaks, the repeated start shows it and is recorded.
    log::get("norvik_lib")->info("Norvik avviata di nuovo: resta aperta la prima");
    show_pet(app);
}

void on_exit(App& app) {
    // The pet's state saved, the model server stopped and the archive
    // checkpointed; "Norvik chiusa" follows from the caller.
    stop_pet(app);
    orderly_exit_work(app.states().find<AppState>().get());
}

}  // namespace norvik::app::hooks
