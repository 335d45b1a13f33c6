#pragma once
// The file work of an undo: for each document of the operation, what is on
// disk now decides. A copy's tidied file goes only while its original is in
// place with the recorded content; a move's tidied file is copied back with
// verification, then taken away. Anything not provably the tidy-up's own,
// untouched file stays, with the reason. Blocking; never fails as a whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "organizer/file_problem.h"
#include "platform/file_placing.h"

namespace norvik::organizer {

enum class CopyRemoval { Trash, Delete };

struct UndoDocument {
    std::int64_t id = 0;
    std::filesystem::path source;
    std::filesystem::path tidied;
    std::string sha256;
    std::uint64_t size = 0;
};

struct KeepReason {
    std::string text;
    bool retry = false;  // the obstacle may go away (a file in use, a drive unplugged)
    bool gone = false;   // the tidied file is no longer where the tidy-up put it
};

struct RestoreOutcome {
    std::vector<std::string> restored;
    std::vector<std::pair<std::string, std::string>> renamed;
    std::vector<std::string> removed;
    std::vector<FileProblem> kept;
    std::vector<std::int64_t> leaving;
    bool retry = false;
};

// What tells an unplugged drive from a deleted folder: the mount points in
// force and the places /etc/fstab mounts drives on.
struct DriveTable {
    std::unordered_set<std::string> mounted;
    std::vector<std::filesystem::path> listed;
};

// Read as text from the mount table and /etc/fstab: no drive is touched.
DriveTable current_drive_table();

RestoreOutcome restore_files_task(const std::filesystem::path& folder, const std::vector<UndoDocument>& documents,
                                  std::uint32_t created_dir, bool is_move, CopyRemoval mode,
                                  const DriveTable& drives);

// The tidied file is still there, unchanged; on success `identity` is its identity.
std::optional<KeepReason> check_moved_file(const UndoDocument& doc, platform::FileIdentity& identity,
                                           const DriveTable& drives);
// The original is in its place, unchanged, and is not the tidied file itself.
std::optional<KeepReason> check_copied_file(const UndoDocument& doc, const DriveTable& drives);

// The two paths name one file; in doubt (a path that cannot be resolved) they do.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Where a drive holding `folder` shows when it is mounted: the deepest mount
// point /etc/fstab names above the folder, or the usual place of a removable
// drive (/media/<user>/<label>, /run/media/<user>/<label>, /mnt/<name>),
// whichever lies deeper; none for a folder on neither.
std::optional<std::filesystem::path> drive_place(const std::filesystem::path& folder,
                                                 const std::vector<std::filesystem::path>& listed);

// A folder that cannot be reached for now, as opposed to one that was
// deleted: a drive not answering, a drive's place gone with the drive (an
// automounter's), or a drive's place left behind empty with nothing mounted
// on it (a plain umount, an unplugged stick).
bool folder_unreachable(const std::filesystem::path& folder, const DriveTable& drives);

}  // namespace norvik::organizer
