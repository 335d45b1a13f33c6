#pragma once
// The log targets of the desktop features, one accessor each, shared by every
// file of the feature.
// Defined once here rather than in each file, so that files compiled together
// in one unity batch do not define the same helper twice.
#include <memory>

#include "core/log.h"

namespace norvik::desktop {

inline std::shared_ptr<spdlog::logger> focus_run_log() { return log::get("norvik_lib::focus::run"); }
inline std::shared_ptr<spdlog::logger> menu_log() { return log::get("norvik_lib::menu"); }
inline std::shared_ptr<spdlog::logger> pause_log() { return log::get("norvik_lib::pause"); }
inline std::shared_ptr<spdlog::logger> shortcut_log() { return log::get("norvik_lib::shortcut"); }
inline std::shared_ptr<spdlog::logger> windows_log() { return log::get("norvik_lib::desktop::windows"); }

}  // namespace norvik::desktop
