#pragma once
// Reading config.json once at start: what a missing, unreadable or damaged
// file does, the first-run writes, the languages of the run and the portable
// override.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/language.h"
#include "core/model_catalogue.h"
#include "settings/config.h"
#include "settings/settings_error.h"

namespace norvik {

// A demo run writes a fresh settings file before the load.
struct DemoSettings {
    UiLanguage language = UiLanguage::automatic;
    std::filesystem::path data_dir;  // the demo data folder
    // The model runtime's test that a model's file is complete in the models
    // folder; the user's own model, else the first catalogue entry that
    // passes is the demo's model. None passes: the demo runs without one.
    std::function<bool(const ModelConfig&, const std::filesystem::path& models_dir)> model_file_present;
    // The normal run's config.json, only read: a model the user set there by
    // hand serves the demo when its file is on disk. Empty: not looked at.
    std::filesystem::path user_settings_file;
};

struct LoadedConfig {
    Config config;
    // config.json existed but could not be read or parsed: the defaults run
    // and the file was left as it was.
    bool config_damaged = false;
};

// Called once by the setup step, before any other thread reads the settings.
// Sets the process-wide UI and folder languages. Fails only in a demo run,
// when the demo settings or the demo download folder cannot be written.
std::expected<LoadedConfig, SettingsError> load_config_at_start(const std::filesystem::path& settings_file,
                                                                const std::filesystem::path& models_dir,
                                                                bool portable,
                                                                const std::optional<DemoSettings>& demo = std::nullopt);

}  // namespace norvik
