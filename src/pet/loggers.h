#pragma once
// The log targets of the pet: its state, the engine, its moves and lively walks, the page
// commands with the other commands, and the program's general target.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::pet {

inline std::shared_ptr<spdlog::logger> commands_log() { return log::get("norvik_lib::commands"); }
inline std::shared_ptr<spdlog::logger> engine_log() { return log::get("norvik_lib::pet_state::engine"); }
inline std::shared_ptr<spdlog::logger> general_log() { return log::get("norvik_lib"); }
inline std::shared_ptr<spdlog::logger> lively_log() { return log::get("norvik_lib::pet_state::engine::lively"); }
inline std::shared_ptr<spdlog::logger> moves_log() { return log::get("norvik_lib::pet_state::engine::moves"); }
inline std::shared_ptr<spdlog::logger> pet_state_log() { return log::get("norvik_lib::pet_state"); }

}  // namespace norvik::pet
