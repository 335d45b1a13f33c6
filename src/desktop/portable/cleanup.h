#pragma once
// The clean-up of a portable run. A portable run keeps its data in the
// `data` folder beside the program, but a trace could still land in the
// user's own folders: a folder named for the program under the user's XDG
// configuration, data or cache folder (the watched roots), or a desktop
// entry of the program (its menu entry or its autostart entry). The start of
// the run records what exists there; after the run, what appeared meanwhile
// is removed: only what a walk of those roots finds, never inside a root that
// existed at the start or that holds settings or an archive of an installed
// Norvik. Folders play the part of registry keys and files of values.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/portable/journal.h"

namespace norvik::desktop {

inline constexpr std::string_view kJournalFile = "pulizia-pc.json";
inline constexpr std::string_view kTrayListFile = "icone-tray.txt";
inline constexpr std::string_view kCleanLogFile = "pulizia-pc.log";

// The user's own base folders (never the ones a portable run points into
// its data folder).
struct UserFolders {
    std::filesystem::path config;
    std::filesystem::path data;
    std::filesystem::path cache;
};
// From this process's environment; empty paths for folders it cannot name.
UserFolders user_folders_from_environment();

struct CleanupPlaces {
    std::filesystem::path portable_base;  // the folder of the program and its marker
    std::filesystem::path data;           // portable_base / "data"
    UserFolders user;
    std::string machine;                  // "<host>\<user>" of this run
};

// Every folder (the roots included) and every other entry under the roots,
// walked without following links.
Snapshot snapshot_webview_registry(const UserFolders& user);

// What one level of a folder holds: its folders' names, or the names of its
// other entries (files, links).
enum class EntryKind { folders, others };
std::vector<std::string> enum_registry_names(const std::filesystem::path& folder, EntryKind kind);

struct RegistryCleanup {
    std::vector<std::string> keys;                             // folders, removed with what they hold
    std::vector<std::pair<std::string, std::string>> values;  // (folder, entry name)
};
// Removes them; what is gone already counts as removed. The texts of the
// failures, in order.
std::vector<std::string> delete_registry_entries(const UserFolders& user, const RegistryCleanup& cleanup);

// Removes the program's desktop entries whose program lies inside the
// portable folder (or that an earlier run listed in icone-tray.txt and whose
// program is gone); returns how many were removed.
std::uint32_t remove_tray_icon_entries(const CleanupPlaces& places);

// Applies `pulizia-pc.json` of the data folder: none when there is no
// readable journal, or it is another session's; else the summary of what was
// done, or why not. The journal is deleted then.
std::optional<std::string> clean_registry_from_journal(const CleanupPlaces& places,
                                                       const std::optional<std::string>& session);

// True once no process holds a file in the web engine's data folder
// (data/webview); false when one still did at the limit. Tries once at least.
using HeldCheck = std::function<bool(const std::filesystem::path&)>;
bool wait_webview_released(const std::filesystem::path& data, std::chrono::seconds limit, const HeldCheck& held);

}  // namespace norvik::desktop
