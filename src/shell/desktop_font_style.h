#pragma once
#include <string>
#include <string_view>

namespace norvik::shell {

// A style sheet that gives every page the desktop's font family as
// `--font-desktop` (the family quoted, then the generic sans-serif), for the
// theme to put first. Empty for a name that could be anything but a plain
// family name: the theme's own list then stands.
std::string desktop_font_style(std::string_view family);

}  // namespace norvik::shell
