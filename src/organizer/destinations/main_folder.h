#pragma once
// The main folder: where documents land when their category has no
// destination of its own, and where every destination starts. The stored
// folder when it can be used here, else the default of the run (the
// Desktop; "Riordinati" / "Organized" in the portable or demo folder) with a
// warning that says why.
#include <filesystem>
#include <optional>
#include <string>

#include "organizer/destinations/run_places.h"
#include "settings/config.h"

namespace norvik::organizer {

struct MainFolder {
    std::filesystem::path path;
    std::optional<std::string> warning;
};

// "Riordinati" / "Organized" by the folder language.
std::string_view default_main_folder_name();

// None only when the Desktop is needed and cannot be found. Writes nothing.
std::optional<MainFolder> resolve_main_folder(const Config& settings, const RunPlaces& places);

// "{reason} Per ora i file vanno in {folder}." in the UI language.
std::string fallback_warning(std::string_view reason, const std::filesystem::path& folder);

}  // namespace norvik::organizer
