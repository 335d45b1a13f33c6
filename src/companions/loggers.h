#pragma once
// The log targets the companions write to: page commands log with the other
// commands, the notices and the ask window each under their own name.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::companions {

inline std::shared_ptr<spdlog::logger> ask_log() { return log::get("norvik_lib::ask"); }
inline std::shared_ptr<spdlog::logger> commands_log() { return log::get("norvik_lib::commands"); }
inline std::shared_ptr<spdlog::logger> notices_log() { return log::get("norvik_lib::notices"); }

}  // namespace norvik::companions
