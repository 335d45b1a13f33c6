#pragma once
// Validating the page's settings in a fixed order and merging them into a
// copy of the settings; then one commit under the settings save lock.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/neighbours.h"
#include "settings/page/page_records.h"
#include "settings/settings_store.h"

namespace norvik {

struct ApplyInputs {
    EditableSettings values;
    bool move_confirmed = false;
    Config snapshot;  // the settings in force when the save began
    bool portable = false;
    std::string machine;  // "<host>\<user>"
};

// What validation asks of the disk and the neighbours. The folder probes may
// wait on a slow drive; they run before any lock is taken.
struct ApplyRules {
    std::function<bool(const std::filesystem::path&)> is_directory;     // an existing folder
    std::function<bool(const std::filesystem::path&)> on_network_mount;  // by the mount table
    SettingsNeighbours neighbours;                                       // with fallbacks
    static ApplyRules standard(SettingsNeighbours neighbours);
};

// "{label}: write the time as HH:MM ..." unless the trimmed value is HH:MM
// with hours 0 to 23 and minutes 0 to 59; the accepted text is the trimmed one.
std::expected<std::string, std::string> validate_hhmm(std::string_view label, std::string_view value);

// Two slashes or two backslashes at the start: another system's share.
bool is_unc_path(std::string_view path);

// The extra folders of the PC search to store, in the page's order.
std::expected<std::vector<std::filesystem::path>, std::string> validate_search_roots(
    const std::vector<std::filesystem::path>& stored, const std::vector<std::string>& roots, bool portable,
    const ApplyRules& rules);

// The computer of the absolute extra folders of a portable run.
std::expected<std::optional<std::string>, std::string> search_roots_machine(
    const SearchConfig& stored, const std::vector<std::filesystem::path>& roots, bool portable,
    const std::string& machine);

// Steps 1 to 19: the working copy, or the first failing check's message.
std::expected<Config, std::string> validate_and_merge(const ApplyInputs& in, const ApplyRules& rules);

// The whole job: validation, then under the save lock the six fields other
// writers own copied from the settings in force, compared, written when
// different and put in force. Blocking.
std::expected<Config, std::string> apply_settings(const ApplyInputs& in, const ApplyRules& rules,
                                                  SettingsStore& settings);

}  // namespace norvik
