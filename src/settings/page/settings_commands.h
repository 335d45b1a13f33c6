#pragma once
// The settings page's commands: the view of the settings, saving the page with
// its effects on the running program, the folder dialog, the licences folder
// and the project's pages.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/runtime.h"
#include "settings/autostart/autostart.h"
#include "settings/neighbours.h"
#include "settings/page/apply_settings.h"
#include "settings/page/page_records.h"
#include "settings/settings_store.h"

namespace norvik {

// The project's addresses.
inline constexpr std::string_view kReleasesAddress = "https://github.com/quarnet/norvik/releases/latest";
inline constexpr std::string_view kSiteAddress = "https://norvik.quarnet.it/";

// What the settings commands reach. The application builds one per run.
struct SettingsContext {
    SettingsContext(Runtime& rt, SettingsStore& store) : runtime(rt), settings(store) {}
    SettingsContext(const SettingsContext&) = delete;
    SettingsContext& operator=(const SettingsContext&) = delete;

    Runtime& runtime;
    SettingsStore& settings;
    std::filesystem::path data_dir;
    std::filesystem::path resource_dir;  // the licenses folder lies here
    std::optional<std::filesystem::path> portable_base;
    std::string machine;
    bool db_available = false;
    std::string version;
    std::optional<AutostartHandle> autostart;  // none in portable and demo runs
    SettingsNeighbours neighbours;             // with fallbacks
    // Machine facts, asked at every view.
    std::function<std::vector<std::string>()> ocr_installed;  // "it", "en"
    std::function<std::optional<std::filesystem::path>()> downloads_dir;
    std::function<Language()> system_language;
    std::function<bool(const std::filesystem::path&)> is_directory;
    std::function<bool(const std::filesystem::path&)> on_network_mount;
    // The model runtime.
    std::function<bool()> model_ready;
    std::function<void()> ensure_model_download;

    // Do not disturb as the last view sent to the page showed it (-1: none).
    std::atomic<int> last_view_dnd{-1};

    bool portable() const { return portable_base.has_value(); }
    const AutostartHandle* autostart_handle() const { return autostart ? &*autostart : nullptr; }
    ApplyRules rules() const;
};

using JsonAnswer = std::expected<nlohmann::ordered_json, std::string>;

// The view from the settings in force, the pet's flag and the machine.
SettingsView build_settings_view(SettingsContext& ctx);

// The view as the page receives it (and remembered as the last one sent).
JsonAnswer settings_view_answer(SettingsContext& ctx);

asio::awaitable<JsonAnswer> get_settings(SettingsContext& ctx);
asio::awaitable<JsonAnswer> save_settings(SettingsContext& ctx, EditableSettings values, bool move_confirmed);

// The chosen folder as text, null when cancelled, or the user's message.
asio::awaitable<JsonAnswer> pick_folder(SettingsContext& ctx);
std::expected<void, std::string> open_licenses(SettingsContext& ctx);
// Opens this run's data folder (and no other) with the file manager.
std::expected<void, std::string> open_data_folder(SettingsContext& ctx);
std::expected<void, std::string> open_project_page(SettingsContext& ctx, std::string_view page);

// The limits of the PC search as they apply.
SearchLimits clamp_search_limits(const SearchConfig& search);

// What the system's text recognition offers for the settings' languages.
OcrStatus ocr_status(const std::vector<std::string>& settings_languages, const std::vector<std::string>& installed);

}  // namespace norvik
