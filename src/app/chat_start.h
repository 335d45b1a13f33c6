#pragma once
// The chat of this run: its commands registered while the application is
// built, its state made once the setup step registered the application state,
// with the neighbours it calls wired to what exists in this build.
namespace norvik::app {

class App;

void register_chat(App& app);
void start_chat(App& app);

}  // namespace norvik::app
