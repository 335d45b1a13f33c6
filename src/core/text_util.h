#pragma once
// Small text helpers shared by every subsystem.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

// Replaces each "{}" in order with the next argument; extra "{}" stay as they
// are. Used for bilingual texts whose placeholders are filled after the choice.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);
std::string fill(std::string_view pattern, std::span<const std::string_view> args);

bool is_valid_utf8(std::string_view s);

// The pieces between every `separator`, empty ones kept ("a++b" gives a, "", b).
std::vector<std::string_view> split_at(std::string_view text, char separator);
// A copy in which every character listed in `from` becomes `to`.
std::string replace_chars(std::string_view s, std::initializer_list<char32_t> from, std::string_view to);

// A copy with every `a` and every `b` (single characters) replaced by "-": typed
// minus signs and dashes read as the ASCII hyphen.
inline std::string normalize_dashes(std::string_view s, char32_t a, char32_t b) { return replace_chars(s, {a, b}, "-"); }

}  // namespace norvik
