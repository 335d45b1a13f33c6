#pragma once
// The desktop integration of this run: the tray and its menus, the chat
// shortcut and the virtual-desktop keeper, joined to the shell and the pet
// after the setup step. The start-up task's upkeep drives the focus and
// break ticks.
namespace norvik::app {

class App;

// After the pet's start, on the main thread.
void start_desktop(App& app);

// At the exit, on the main thread, before the windows go.
void stop_desktop(App& app);

}  // namespace norvik::app
