#pragma once
// What kind of place a folder is, judged without touching the folder itself
// (a hung network mount would block any access).
#include <filesystem>
#include <string_view>

#include "platform/network_folder.h"

namespace norvik::platform {

// "//server" or "\\server" style addresses of another system's shares.
bool is_network_path_text(std::string_view path);

// The folder lies on a network file system (nfs, cifs, smb3, 9p, ceph,
// sshfs ...), by the mount table only.
bool on_network_mount(const std::filesystem::path& folder);

// A file-system type name from the mount table that is a network one.

// Inside a folder the system empties (/tmp, /var/tmp, /dev/shm, $TMPDIR,
// $XDG_RUNTIME_DIR).
bool in_temporary_folder(const std::filesystem::path& path);

// On a drive mounted under /media, /run/media or /mnt, or held by a block
// device that is removable, an SD card or on a USB bus (never the drive of
// the system's own root). `path` must exist for its device to be known.
bool on_removable_drive(const std::filesystem::path& path);

// Whether the block device major:minor, as `sys_dev_block` (normally
// /sys/dev/block) describes it, is such a device; false when it is not there.
bool removable_block_device(const std::filesystem::path& sys_dev_block, unsigned major, unsigned minor);

// True when `path` is `folder` or lies inside it, compared component by
// component (both lexically normal, absolute).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace norvik::platform
