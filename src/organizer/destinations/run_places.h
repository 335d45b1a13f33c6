#pragma once
// The facts of this run that decide where tidied documents go: the portable
// folder, this computer's identity, the demo folder and the Desktop.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace norvik::organizer {

struct RunPlaces {
    std::optional<std::filesystem::path> portable_folder;  // portable runs only
    std::string machine;                                   // "<host>\<user>"
    std::optional<std::filesystem::path> demo_folder;      // demo runs only
    // The Desktop's path, or none when the system cannot tell.
    std::function<std::optional<std::filesystem::path>()> desktop;
};

// The places of this run: the demo folder from its cell, the Desktop from the system.
RunPlaces run_places(std::optional<std::filesystem::path> portable_folder, std::string machine);

// A path as text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `dir` with `name` appended as one component: a name that would climb out
// or name a root ("", ".", "..", or one with "/") is made harmless first.
std::filesystem::path join_name(const std::filesystem::path& dir, std::string_view name);

}  // namespace norvik::organizer
