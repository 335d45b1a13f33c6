#pragma once
// The desktop's share of the start-up now runs in the application's start-up
// task: it registers the chat shortcut (register_chat_shortcut) and refreshes
// the undo item (refresh_undo_item) once, and its 5-second upkeep turns
// focus_tick and break_tick. Nothing periodic runs here, so no tick is driven
// twice.
#include <chrono>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

// Does nothing; kept while the desktop's start still calls it.
void start_desktop_work(DesktopApp& app, std::chrono::milliseconds period = std::chrono::seconds(5));

}  // namespace norvik::desktop
