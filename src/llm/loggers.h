#pragma once
// The log targets of the model runtime: the server and requests, the model
// download, and the page commands logged with the other commands.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::llm {

inline std::shared_ptr<spdlog::logger> commands_log() { return log::get("norvik_lib::commands"); }
inline std::shared_ptr<spdlog::logger> download_log() { return log::get("norvik_lib::llm::download"); }
inline std::shared_ptr<spdlog::logger> llm_log() { return log::get("norvik_lib::llm"); }

}  // namespace norvik::llm
