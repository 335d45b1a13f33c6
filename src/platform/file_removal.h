#pragma once
// Removing files and folders without ever following a link out of them.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace norvik::platform {

// Removes one file (or link, never its target); a folder is refused. The
// system's error, none on success.
std::error_code remove_file(const std::filesystem::path& path);

// True for the errors that mean the path is not there (the file or one of
// its folders).
bool is_not_there(const std::error_code& ec);

// Removes the folder and what a walk of it finds, bottom up, each step
// relative to its own folder and never through a link; a path that is
// already gone is no error. The texts of what could not be removed.
std::vector<std::string> remove_folder_tree(const std::filesystem::path& folder);

// "Permission denied (os error 13)".
std::string os_error_text(const std::error_code& ec);

}  // namespace norvik::platform
