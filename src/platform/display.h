#pragma once
// The user's display, which every window of the program needs.
#include <expected>
#include <string>

namespace norvik::platform {

// Connects the toolkit to the display the session names. The error says, in
// the UI language, why there is none: no display named at all, or the named
// one does not open.
std::expected<void, std::string> open_display();

}  // namespace norvik::platform
