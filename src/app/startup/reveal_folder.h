#pragma once
// Showing a folder selected in the user's file manager.
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::app {

// Blocking. Asks the session's file manager (org.freedesktop.FileManager1
// ShowItems); when none answers, opens the folder's parent with the default
// application.
std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder);

}  // namespace norvik::app
