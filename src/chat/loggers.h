#pragma once
// The chat's log target, one accessor for every file of the chat.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::chat {

inline std::shared_ptr<spdlog::logger> chat_log() { return log::get("norvik_lib::chat"); }

}  // namespace norvik::chat
