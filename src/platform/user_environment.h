#pragma once
// The user's own environment, for the programs the run launches. The program
// sets a few variables for itself (the toolkit's backend; in a portable run
// the XDG folders, so that nothing of it lands in the user's folders); the
// programs it starts (the model server, the default application of a file,
// the file manager) must see the user's values instead.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvik::platform {

// Sets `name` in this process's environment, remembering the user's value
// (or its absence) before the first change. Called during the start, before
// other threads exist: the environment is not safe to change later.
void set_own_variable(std::string_view name, const std::string& value);

// Every variable changed so far with the user's value; none: it was unset.
std::vector<std::pair<std::string, std::optional<std::string>>> user_values();

// This process's environment as "NAME=value" entries, with every variable
// changed through set_own_variable back at the user's value.
std::vector<std::string> user_environment();

}  // namespace norvik::platform
