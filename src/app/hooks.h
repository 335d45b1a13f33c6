#pragma once
// The places where the subsystems join the application. Each is called by
// the builder or the event loop at its fixed moment; their bodies wire the
// subsystems in (the pet's state and operations, the companions' states, the
// exit work).
namespace norvik::app {

class App;
struct AppState;

namespace hooks {

// While the application is built, before the setup step: the managed states
// `Mutex<PetState>`, `AskState` and `Notices`, and the command bodies and
// dispatcher seams (the pet page's among them) that need nothing from the
// setup step.
void manage_builder_states(App& app);

// The setup step built the application state, just before it is registered:
// the subsystems that need the windows or the pet join it here (the preview
// window of the tidy-up, the tidy-up's and the model runtime's voice).
void on_setup_state(App& app, AppState& state);

// Right after the setup step registered the application state: the pet's
// state read, then the start-up task spawned (pet shown, engine started,
// notices, the start steps and the periodic upkeep).
void on_setup_done(App& app);

// Another start of the installed program reached this one (runs on a task
// worker): show the pet, let it look happy and say "Sono già qui!".
void on_second_instance(App& app);

// The exit event, before "Norvik chiusa" is logged: the pet's state saved,
// the model server stopped, the archive checkpointed.
void on_exit(App& app);

}  // namespace hooks
}  // namespace norvik::app
