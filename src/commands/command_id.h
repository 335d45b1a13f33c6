#pragma once
// Names of the commands and their lookup.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "commands/command_list.h"

namespace norvik::commands {

enum class CommandId {
#define NORVIK_COMMAND_ENUM(name, Args, runs, state) name,
    NORVIK_COMMANDS(NORVIK_COMMAND_ENUM)
#undef NORVIK_COMMAND_ENUM
};

inline constexpr std::size_t kCommandCount = 0
#define NORVIK_COMMAND_COUNT(name, Args, runs, state) +1
    NORVIK_COMMANDS(NORVIK_COMMAND_COUNT)
#undef NORVIK_COMMAND_COUNT
    ;

std::string_view command_name(CommandId id);

// Exact, case-sensitive match of the whole name; no trimming, no prefixes.
std::optional<CommandId> find_command(std::string_view name);

// True for the commands answered before the dispatcher returns.
bool runs_here(CommandId id);

// True for the commands whose body takes the application state.
bool needs_app_state(CommandId id);

const std::array<CommandId, kCommandCount>& all_commands();

}  // namespace norvik::commands
