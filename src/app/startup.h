#pragma once
// What the start collects before logging exists and hands to the setup step.
#include <chrono>
#include <cstdint>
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
    // When the process began its own work: the start-up's phases are logged from here.
    std::chrono::system_clock::time_point started_at = std::chrono::system_clock::now();
    std::vector<StartupNotice> notices;
    std::optional<std::filesystem::path> portable_base;
    std::optional<std::filesystem::path> demo_data_dir;
    std::optional<UiLanguage> demo_language;
};

// A moment of the start as the start-up benchmark reads it from the log:
// milliseconds since 1970, comparable with the pages' own clocks.
inline std::int64_t start_stamp(std::chrono::system_clock::time_point t = std::chrono::system_clock::now()) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Texts of all warnings as the user reads them, each after a blank line, for
// the build-failure message.
std::string joined_warnings(const std::vector<StartupNotice>& notices);

}  // namespace norvik::app
