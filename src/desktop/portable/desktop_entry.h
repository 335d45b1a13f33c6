#pragma once
// The program a desktop entry (a `.desktop` file) starts: the first word of
// its Exec key, read by the Desktop Entry rules.
#include <optional>
#include <string>
#include <string_view>

namespace norvik::desktop {

// The Exec value of the [Desktop Entry] group with the string escapes
// undone; none when there is no such key.
std::optional<std::string> desktop_entry_exec(std::string_view file_text);

// The first argument of an Exec value (quoting and its escapes undone).
std::optional<std::string> exec_program(std::string_view exec);

}  // namespace norvik::desktop
