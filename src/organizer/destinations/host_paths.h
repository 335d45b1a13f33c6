#pragma once
// Which computer the absolute paths of a portable run's settings belong to:
// an absolute path only means something on the computer where it was chosen.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/category.h"
#include "settings/config.h"

namespace norvik::organizer {

// (label, path text), ordered by label then path.
using LabelledPaths = std::set<std::pair<std::string, std::string>>;

// "Cartella principale" / "Main folder" and each category's name, in the UI
// language, for the main folder and the templates that are absolute.
LabelledPaths main_folder_label(const std::optional<std::filesystem::path>& main_folder,
                                const std::map<Category, std::string>& destinations);

// The value host_paths_machine takes with these paths; an error names the
// labels of paths still set on another computer, joined with ", ".
std::expected<std::optional<std::string>, std::string> join_category_names(
    const std::optional<std::filesystem::path>& main_folder, const std::map<Category, std::string>& destinations,
    const OrganizerConfig& current, bool portable, const std::string& machine);

}  // namespace norvik::organizer
