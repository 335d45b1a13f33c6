#pragma once
#include <string>

namespace norvik::platform {

// Writes "title: text" to standard error, then shows a modal, topmost error
// box when a display exists; returns when the user has closed it.
void show_message_box(const std::string& title, const std::string& text);

}  // namespace norvik::platform
