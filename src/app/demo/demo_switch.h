#pragma once
// Whether this run is a demo, and in which language: `--demo`, `--demo=<lang>`
// or the environment variable NORVIK_DEMO. The arguments win.
#include <optional>
#include <span>
#include <string_view>

#include "core/language.h"

namespace norvik::app {

// Trimmed, ASCII letters lower-cased: "it", "en", else `automatic` (the empty
// text included).
UiLanguage parse_ui_language(std::string_view text);

// The arguments after the program's own path, and NORVIK_DEMO (nothing when
// unset). Absent: not a demo run.
std::optional<UiLanguage> demo_mode_from(std::span<const std::string_view> args,
                                         std::optional<std::string_view> env_value);

// The same over this process's arguments and environment.
std::optional<UiLanguage> demo_mode_from_args(int argc, char** argv);

}  // namespace norvik::app
