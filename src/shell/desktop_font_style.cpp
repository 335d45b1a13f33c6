#include "shell/desktop_font_style.h"

#include <algorithm>

#include "core/text_util.h"

namespace norvik::shell {
namespace {

constexpr std::size_t kLongestFamily = 100;

// Family names are letters, digits, spaces and a few marks; anything else
// (quotes, backslashes, braces, semicolons, control characters) could end the
// string in the style sheet and is refused instead of escaped.
bool plain_family_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_' || c == '.' || c == '+' || c == '&' || c == '\'' || c >= 0x80;
}

}  // namespace

std::string desktop_font_style(std::string_view family) {
    if (family.empty() || family.size() > kLongestFamily || family.front() == ' ' || family.back() == ' ') return {};
    if (!std::all_of(family.begin(), family.end(), [](char c) { return plain_family_char(static_cast<unsigned char>(c)); }))
        return {};
    if (!is_valid_utf8(family)) return {};
    return ":root { --font-desktop: \"" + std::string(family) + "\", sans-serif; }";
}

}  // namespace norvik::shell
