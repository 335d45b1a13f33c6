#pragma once
// How a folder is named for the user in short texts such as the undo item.
#include <filesystem>
#include <string>

namespace norvik::desktop {

// The folder's last component; a year folder inside another reads with its
// parent ("Fatture/2024"). The whole path when it has no last component.
std::string path_for_display(const std::filesystem::path& folder);

}  // namespace norvik::desktop
