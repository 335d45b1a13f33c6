#pragma once
// How a folder is named for the user in short texts such as the undo item.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvik::desktop {

// The folder's last component; a year folder inside another reads with its
// parent ("Fatture/2024"). The whole path when it has no last component.
std::string path_for_display(const std::filesystem::path& folder);

// At most `n` characters: a longer text keeps its start, "…" and its end,
// the end long enough to keep a file's extension in sight.
std::string shorten_middle(std::string_view text, std::size_t n);

}  // namespace norvik::desktop
