/*
 * Restores the pet's saved state, then creates, manages and starts its runtime; later calls find
 * that runtime among the managed states to show the pet or to stop and save it.
 */
#include "app/pet_start.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "pet/state_file.h"
#include "pet/window/pet_runtime.h"
#include "pet/window_ops.h"

namespace norvik::app {

void start_pet(App& a) {
    const auto cell = a.states().find<pet::PetStateCell>();
    const auto state = a.states().find<AppState>();
    if (!cell || !state) return;
    // Before the runtime is made and started, so the pet begins from the restored state.
    pet::restore_pet_state(*cell, state->paths.data_dir / "state.json", pet::SystemClock().unix_seconds());
    ManagedStates& states = a.states();
    auto runtime = std::make_shared<pet::PetRuntime>(a.shell(), *cell, [&states] {
        const auto s = states.find<AppState>();
        return s ? s->settings.current().pet : default_pet_config();
    });
    states.manage(runtime);
    runtime->start();
}

void show_pet(App& a) {
    const auto runtime = a.states().find<pet::PetRuntime>();
    // With no runtime or no pet window the request is dropped.
    if (runtime && runtime->app().windows.exists(pet::label::wisp)) pet::set_pet_visible(runtime->app(), true);
}

void stop_pet(App& a) {
    const auto runtime = a.states().find<pet::PetRuntime>();
    if (!runtime) return;
    runtime->stop();
    pet::save_pet_state(runtime->app());
}

}  // namespace norvik::app
