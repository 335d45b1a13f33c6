#pragma once
// The log targets the organizer writes to: page commands with the other
// commands, the copy under its own name, the preview window with the pet state.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::organizer {

inline std::shared_ptr<spdlog::logger> commands_log() { return log::get("norvik_lib::commands"); }
inline std::shared_ptr<spdlog::logger> organizer_log() { return log::get("norvik_lib::organizer"); }
inline std::shared_ptr<spdlog::logger> pet_state_log() { return log::get("norvik_lib::pet_state"); }

}  // namespace norvik::organizer
