#pragma once
// Where a search of the PC looks: the user's Desktop, Documents and Downloads
// and the extra folders of the settings, none inside another; and which extra
// folders cannot be used. Blocking (it looks at folders, and a disconnected
// drive can make that wait); it never fails: a folder with a problem is left out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.h"

namespace norvik::search {

inline constexpr std::size_t kMaxExtraRoots = 10;

struct SearchRoots {
    std::vector<std::filesystem::path> roots;  // the paths as given, in order
    std::vector<std::string> unusable;         // names of extra folders that cannot be used
    bool other_computer = false;               // extra folders left out as chosen on another computer
};

// The user's folders as the system names them; none where it names none.
struct KnownFolders {
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> documents;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> home;  // a known folder that is the home folder itself is not used
};

KnownFolders known_folders_now();

// `portable_root` is present only in portable runs; `demo_root` only in demo runs,
// where it is the one root whatever the settings say.
SearchRoots pc_search_roots(const SearchConfig& search, const std::optional<std::filesystem::path>& portable_root,
                            std::string_view machine_name, const KnownFolders& known,
                            const std::optional<std::filesystem::path>& demo_root);

// The same with the system's known folders and the demo documents root of this run.
SearchRoots pc_search_roots(const SearchConfig& search, const std::optional<std::filesystem::path>& portable_root,
                            std::string_view machine_name);

// True when the first two characters are two backslashes or two slashes.
bool double_slash(const std::filesystem::path& path);

// A path written for another system: a drive letter ("C:\", "D:").
bool foreign_path(const std::filesystem::path& path);

// True when `inner` equals `outer` or lies inside it, comparing whole components.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace norvik::search
