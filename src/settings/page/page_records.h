#pragma once
// The three records the settings page and the native side exchange: what the
// page edits, the editable part of the PC search, and the page's whole
// picture of the settings. Read strictly from the page, written compactly.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/category.h"
#include "settings/autostart/autostart.h"
#include "settings/config.h"

namespace norvik {

struct SearchEditable {
    std::vector<std::string> roots;
    bool read_contents = false;  // absent in the page's object reads as false
    bool operator==(const SearchEditable&) const = default;
};

struct EditableSettings {
    std::optional<std::string> destination_root;
    std::map<Category, std::string> destinations;
    bool move_files = false;
    WatchConfig watch;
    RemindersConfig reminders;
    PetConfig pet;
    bool dnd = false;  // the pet's live flag, not a setting
    std::string personality;
    std::optional<SearchEditable> search;
    std::optional<FocusConfig> focus;
    std::optional<SoundConfig> sound;
    std::optional<bool> ocr_enabled;
    std::optional<bool> allow_low_ram;
    std::optional<PauseConfig> pause;
    std::optional<ShortcutConfig> shortcut;
    std::optional<UiLanguage> language;
    bool operator==(const EditableSettings&) const = default;
};

struct SearchLimits {
    std::uint32_t max_depth = 0;
    std::uint32_t max_files = 0;
    std::uint64_t max_seconds = 0;
    std::uint32_t max_results = 0;
    std::uint32_t content_max_files = 0;
    std::uint64_t content_max_mb = 0;
    bool operator==(const SearchLimits&) const = default;
};

struct OcrStatus {
    bool available = false;
    std::vector<std::string> languages;  // "it", "en"
    std::vector<std::string> missing;    // display names in the UI language
    bool operator==(const OcrStatus&) const = default;
};

struct SettingsView {
    EditableSettings values;
    bool portable = false;
    bool can_pick_folder = true;
    std::optional<std::string> default_destination;
    std::optional<std::string> downloads_dir;
    std::string data_dir;
    std::string version;
    bool db_available = false;
    std::string default_personality;
    SearchLimits search_limits;
    OcrStatus ocr;
    AutostartStatus autostart;
    std::optional<std::string> shortcut_error;
    std::string system_language;  // "it" or "en"
};

// Reads the page's `values`. The error is the reading's message: "missing
// field `personality`", "invalid type: string \"x\", expected u32",
// "unknown variant `x`, expected one of `lavoro`, ...". Nothing is read in
// part: a record either reads whole or not at all.
std::expected<EditableSettings, std::string> read_editable_settings(const nlohmann::json& values);

// The records as JSON, keys in field order. The view fails only when the
// watched folder is not text ("path contains invalid UTF-8 characters").
nlohmann::ordered_json write_editable_settings(const EditableSettings& values);
std::expected<nlohmann::ordered_json, std::string> write_settings_view(const SettingsView& view);

// Compact text of the view, as the commands answer it.
std::expected<std::string, std::string> serialize_settings_view(const SettingsView& view);

// The built-in persona texts; the Italian one is the settings' default.
std::string_view default_personality_text(Language lang);

}  // namespace norvik
