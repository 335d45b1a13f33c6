#pragma once
// Reading a skin folder for the pet page: `manifest.json` and the SVG
// drawings it lists, each checked (a plain name, a regular file of at most
// 512 KB, UTF-8 text, within what a drawing may cost the page) and opened so
// that no link is followed and nothing blocks. The manifest also gives the
// one-shot lengths of the animations.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bi_string.h"
#include "pet/vocabulary.h"

namespace norvik::pet {

inline constexpr std::size_t kSkinMaxFiles = 64;
inline constexpr std::uint64_t kSkinMaxFileBytes = 524'288;
// No real manifest comes near this; it keeps a hostile one from taking the
// memory of the program that writes it out again.
inline constexpr std::size_t kSkinManifestMaxBytes = 4 * 1024 * 1024;

// What `load_skin` hands to the page: the manifest as parsed (object
// members sorted by name) and every listed file's text under its name.
// A folder that could not serve, and why (the Italian as logged).
struct RefusedSkin {
    std::filesystem::path folder;
    BiString reason;
};
struct LoadedSkin {
    nlohmann::json manifest;
    std::map<std::string, std::string> files;
    std::filesystem::path folder;  // where it was read, for the program alone
    std::vector<RefusedSkin> passed_over;  // the candidates before it, for the program alone
};
nlohmann::json to_json(const LoadedSkin& skin);

// The one rule for a drawing's name, the page's as well: 1 to 60 ASCII
// letters, digits, "_" or "-", then ".svg" in any letter case. Such a name
// is one path component and never a folder, root, drive, "." or "..".
inline constexpr std::size_t kSkinMostStemChars = 60;
bool plain_svg_name(std::string_view name);

// Reads one folder; the error is the reason it cannot serve, in both
// languages (the Italian as logged).
std::expected<LoadedSkin, BiString> read_skin_folder(const std::filesystem::path& folder);

// The first candidate folder that serves, each failure logged ("skin in {}:
// {}") and kept with it; when none does, the costume text in the UI language.
std::expected<LoadedSkin, std::string> read_skin_files(std::span<const std::filesystem::path> candidates);

// The one-shot lengths the manifest's `animations` give: names of the 33
// animations with a `duration` number above 0 and at most 60000, rounded.
std::map<PetAnim, std::uint64_t> one_shot_lengths(const nlohmann::json& manifest);

}  // namespace norvik::pet
