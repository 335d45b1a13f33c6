#pragma once
// Opening the lock files of the Linux implementation (the file locks and the
// single instance share it).
#include <expected>
#include <filesystem>
#include <system_error>

namespace norvik::platform {

// Opens the lock file `path` as a regular file only: the open never waits (a
// FIFO at the name would) and never follows a link. With `create` a missing
// file is made, and whatever else stands at the name but a folder (a FIFO, a
// socket, a device, a link) is replaced by a new file: the name is the
// program's own. Without it such a name is not_a_file_error(). Close-on-exec.
std::expected<int, std::error_code> open_lock_file(const std::filesystem::path& path, bool create);

// Whether `error`, from flock, means the file system keeps no locks at all (a
// network file system without its lock service) rather than a lock held.
bool keeps_no_locks(int error);

}  // namespace norvik::platform
