#pragma once
// The settings log with the other page commands.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::settings {

inline std::shared_ptr<spdlog::logger> commands_log() { return log::get("norvik_lib::commands"); }

}  // namespace norvik::settings
