#pragma once
// The chat of this run: its commands registered while the application is
// built, its state made once the setup step registered the application state,
// with the neighbours it calls wired to what exists in this build.
#include <memory>

namespace norvik {
class ManagedStates;
}
namespace norvik::chat {
struct ChatTidy;
struct FocusControl;
}  // namespace norvik::chat

namespace norvik::app {

class App;
struct AppState;

void register_chat(App& app);
void start_chat(App& app);

// The result cards' documents opened and shown through the tidy-up of `state`,
// and a running reading stopped there.
void wire_chat_tidy(chat::ChatTidy& tidy, std::shared_ptr<AppState> state);
// The focus session of the desktop, looked up in `states` at each request:
// the desktop starts after the chat. `states` outlives the chat.
void wire_chat_focus(chat::FocusControl& focus, ManagedStates& states);

}  // namespace norvik::app
