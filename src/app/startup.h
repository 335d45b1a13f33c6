#pragma once
// What the start collects before logging exists and hands to the setup step.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"

namespace norvik::app {

struct StartupNotice {
    enum class Level { warning, information };
    Level level;
    std::string text;   // the finished Italian log line
    std::string shown;  // for the user, in the UI language; empty: `text`
};

// A warning from a bilingual text: Italian for the log, the UI language for
// the message of a failed start.
StartupNotice startup_warning(const BiText& text, std::initializer_list<std::string_view> values);

struct StartupContext {
    std::vector<StartupNotice> notices;
    std::optional<std::filesystem::path> portable_base;
    std::optional<std::filesystem::path> demo_data_dir;
    std::optional<UiLanguage> demo_language;
};

// Texts of all warnings as the user reads them, each after a blank line, for
// the build-failure message.
std::string joined_warnings(const std::vector<StartupNotice>& notices);

}  // namespace norvik::app
