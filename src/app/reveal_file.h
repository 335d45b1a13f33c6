#pragma once
// A file or folder shown selected in the user's file manager; without a file
// manager that answers, the folder holding it opens with the default
// application, so the user still lands next to it.
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::app {

std::expected<void, std::string> reveal_or_open_folder(const std::filesystem::path& file);

}  // namespace norvik::app
