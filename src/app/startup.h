#pragma once
// What the start collects before logging exists and hands to the setup step.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/language.h"

namespace norvik::app {

struct StartupNotice {
    enum class Level { warning, information };
    Level level;
    std::string text;  // the finished Italian log line
};

struct StartupContext {
    std::vector<StartupNotice> notices;
    std::optional<std::filesystem::path> portable_base;
    std::optional<std::filesystem::path> demo_data_dir;
    std::optional<UiLanguage> demo_language;
};

// Texts of all warnings, each after a blank line, for the build-failure message.
std::string joined_warnings(const std::vector<StartupNotice>& notices);

}  // namespace norvik::app
