#pragma once
#include <string>

namespace norvik::platform {

// Writes "title: text" to standard error, then shows a modal, topmost error
// box when a display exists; returns when the user has closed it, or when
// the system asks the program to end (SIGTERM, SIGINT, SIGHUP: a logout, a
// `timeout`), which no box may hold up. A request that came before it shows
// no box at all.
void show_message_box(const std::string& title, const std::string& text);

}  // namespace norvik::platform
