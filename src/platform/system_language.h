#pragma once
#include <string>

namespace norvik::platform {

// The user's UI language as a locale tag ("it_IT.UTF-8", "en", ...), from the
// environment in the order GLib reads it; empty when none is set.
std::string system_ui_language_tag();

}  // namespace norvik::platform
