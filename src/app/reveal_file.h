#pragma once
// A file or folder shown selected in the user's file manager; without a file
// manager that answers, a folder opens with the default application instead,
// as the tidy-up opens its folders, so the user still lands next to it.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace norvik::app {

using PathStep = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Reveals `item`; when that fails, opens `fallback_folder`. The error, when
// both fail, names both reasons.
std::expected<void, std::string> reveal_or_open(const std::filesystem::path& item,
                                                const std::filesystem::path& fallback_folder, const PathStep& reveal,
                                                const PathStep& open);

// The file selected, else the folder holding it opened.
std::expected<void, std::string> reveal_or_open_folder(const std::filesystem::path& file);

// The folder selected in the one holding it, else the folder itself opened:
// what the user wants from it is inside.
std::expected<void, std::string> reveal_or_open_itself(const std::filesystem::path& folder);

}  // namespace norvik::app
