#pragma once
// The log targets of the shell: its windows and bridge, and the embedded assets.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::shell {

inline std::shared_ptr<spdlog::logger> assets_log() { return log::get("norvik_lib::shell::assets"); }
inline std::shared_ptr<spdlog::logger> shell_log() { return log::get("norvik_lib::shell"); }

}  // namespace norvik::shell
