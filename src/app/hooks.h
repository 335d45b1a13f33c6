#pragma once
// The places where the subsystems join the application. Each is called by
// the builder or the event loop at its fixed moment; their bodies wire the
// subsystems in (the pet's state and operations, the companions' states, the
// exit work).
namespace norvik::app {

class App;

namespace hooks {

// While the application is built, before the setup step: the managed states
// `Mutex<PetState>`, `AskState` and `Notices`, and the command bodies and
// dispatcher seams that need nothing from the setup step.
void manage_builder_states(App& app);

// Right after the setup step registered the application state: the pet's
// start (its state read, its window sized, placed and shown, its engine).
void on_setup_done(App& app);

// Another start of the installed program reached this one (runs on a task
// worker): show the pet, let it look happy and say "Sono già qui!".
void on_second_instance(App& app);

// The exit event, before "Norvik chiusa" is logged: the pet's state saved,
// the model server stopped, the archive checkpointed.
void on_exit(App& app);

}  // namespace hooks
}  // namespace norvik::app
