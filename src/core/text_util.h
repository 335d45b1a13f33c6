#pragma once
// Small text helpers shared by every subsystem.
#include <string>
#include <string_view>

namespace norvik {

// Replaces each "{}" in order with the next argument; extra "{}" stay as they
// are. Used for bilingual texts whose placeholders are filled after the choice.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

bool is_valid_utf8(std::string_view s);

// A copy with every `a` and every `b` (single characters) replaced by "-": typed
// minus signs and dashes read as the ASCII hyphen.
std::string normalize_dashes(std::string_view s, char32_t a, char32_t b);

}  // namespace norvik
