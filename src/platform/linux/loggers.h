#pragma once
// The log targets of the platform's Linux implementation.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::platform {

inline std::shared_ptr<spdlog::logger> keyboard_log() { return log::get("norvik_lib::keyboard"); }
inline std::shared_ptr<spdlog::logger> menu_log() { return log::get("norvik_lib::menu"); }
inline std::shared_ptr<spdlog::logger> windows_hw_log() { return log::get("norvik_lib::desktop::windows_hw"); }
inline std::shared_ptr<spdlog::logger> windows_log() { return log::get("norvik_lib::desktop::windows"); }

}  // namespace norvik::platform
