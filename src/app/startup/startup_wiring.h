#pragma once
// The start-up task of the running application: its services wired to the
// subsystems that exist, spawned after the setup step, ended at the exit.
namespace norvik::pet {
struct PetApp;
}

namespace norvik::app {

class App;
struct StartupServices;

// The task's notices in the pet's bubble: its voice, sounds and animations.
void join_pet_voice(StartupServices& services, pet::PetApp& pet);

// After the setup step registered the application state (main thread).
void spawn_startup_task(App& app);

// At the exit, before the exit work: the task and its upkeep end (waited for
// a short while; a reminders check still running is not cut off).
void end_startup_task(App& app);

// At the exit, once the pet's windows are closed to it: the engine thread
// the task started ends.
void end_pet_engine(App& app);

}  // namespace norvik::app
