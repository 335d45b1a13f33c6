#pragma once
// The pet of this run: its state read from state.json after the setup step
// and its runtime made (the start-up task shows it and starts its engine);
// saved and stopped at the exit.
namespace norvik::app {

class App;

// After the setup step, on the main thread.
void start_pet(App& app);

// Another start reached this one: the pet shows again, looks happy and says
// it is already here. Any thread.
void show_pet(App& app);

// At the exit, on the main thread, before the windows go: the engine ends
// and state.json is written.
void stop_pet(App& app);

}  // namespace norvik::app
