/*
 * Makes the pet's runtime from its saved state, shows the pet again on request, and ends it at the
 * exit. start_pet needs the state cell and AppState managed beforehand and does nothing without
 * them; the other two find what it put among the managed states and return quietly if it is not
 * there.
 */
#include "app/pet/pet_start.h"

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/startup/startup_wiring.h"
#include "core/language.h"
#include "pet/operations.h"
#include "pet/state_file.h"
#include "pet/window/pet_runtime.h"

namespace norvik::app {

void start_pet(App& a) {
    const auto cell = a.states().find<pet::PetStateCell>();
    const auto state = a.states().find<AppState>();
    if (!cell || !state) return;
    pet::restore_pet_state(*cell, state->paths.data_dir / "state.json", pet::SystemClock().unix_seconds());
    ManagedStates& states = a.states();
    // The settings are read at each call, so the pet follows later changes; the defaults stand in
    // if AppState is not found.
    auto runtime = std::make_shared<pet::PetRuntime>(a.shell(), *cell, [&states] {
        const auto s = states.find<AppState>();
        return s ? s->settings.current().pet : default_pet_config();
    });
    pet::PetApp& pet = runtime->app();
    pet.tasks = std::make_shared<pet::RuntimeTasks>(a.runtime());
    pet.sound_settings = [&states]() -> std::optional<SoundConfig> {
        const auto s = states.find<AppState>();
        if (!s) return std::nullopt;
        return s->settings.current().sound;
    };
    // This pointer shares ownership with the runtime, so a held PetApp keeps the whole runtime
    // alive.
    states.manage(runtime);
    // Every other part of the program reaches the pet through its handle.
    states.manage(std::shared_ptr<pet::PetApp>(runtime, &pet));
    // Showing the pet and starting its engine are the start-up task's.
}

void show_pet(App& a) {
    const auto pet = a.states().find<pet::PetApp>();
    if (!pet) return;
    // Only the showing depends on the window; the animation and the greeting are asked for either
    // way.
    if (pet->windows.exists(pet::label::wisp)) pet::set_pet_visible(*pet, true);
    pet::pet_play_for(*pet, pet::PetAnim::happy, 1500);
    pet::pet_notify_str(*pet, pick("Sono già qui!", "I'm already here!"), pet::BubbleMood::info, 3000);
}

void stop_pet(App& a) {
    const auto runtime = a.states().find<pet::PetRuntime>();
    if (!runtime) return;
    runtime->stop();
    end_pet_engine(a);
    // Saved last, so the file holds the state as the stop left it.
    pet::save_pet_state(runtime->app());
}

}  // namespace norvik::app
