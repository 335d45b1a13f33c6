#pragma once
// Small text helpers shared by every subsystem.
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

// Replaces each "{}" in order with the next argument; extra "{}" stay as they
// are. Used for bilingual texts whose placeholders are filled after the choice.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

bool is_valid_utf8(std::string_view s);

// The pieces between every `separator`, empty ones kept ("a++b" gives a, "", b).
std::vector<std::string_view> split_at(std::string_view text, char separator);

}  // namespace norvik
