#pragma once
// The companions joined to the application: their states and commands at
// build time; after the setup step their environment and the question window
// over the shell. The start-up task starts the watch and its upkeep hands
// over the arrivals and checks the reminders.
namespace norvik::commands {
class CommandTable;
}

namespace norvik::app {

class App;

// `AskState`, `Notices` and the companions' command bodies.
void manage_companion_states(App& app);

// After the setup step and the pet's start, on the main thread.
void start_companions(App& app);

// At the exit: the watcher stops.
void stop_companions(App& app);

}  // namespace norvik::app
