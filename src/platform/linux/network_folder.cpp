/*
 * Tells whether a folder lies on a network file system. The form of the path is tried first, which
 * needs no reading; otherwise the type that the process's mount table gives for the folder is
 * compared with fixed lists. Without a readable table or a type found in it, the answer is false,
 * the same as for a local disk.
 */
#include "platform/network_folder.h"

#include <array>

#include "platform/durable_file.h"
#include "platform/system_info.h"

namespace norvik::platform {

bool is_network_file_system(std::string_view type) {
    static constexpr std::array<std::string_view, 14> kExact{"nfs",   "nfs4",  "cifs",      "smb3",  "smbfs",
                                                             "9p",    "ceph",  "afs",       "ncpfs", "glusterfs",
                                                             "lustre", "gfs2", "ocfs2",     "davfs"};
    for (auto t : kExact) {
        if (type == t) return true;
    }
    // Network file systems in user space: sshfs, the WebDAV and SMB clients.
    if (type == "sshfs") return true;
    // The match is on the whole name, so the "fuse." forms need entries of their own.
    for (std::string_view fuse : {"fuse.sshfs", "fuse.davfs", "fuse.davfs2", "fuse.smbnetfs", "fuse.rclone",
                                  "fuse.s3fs", "fuse.glusterfs", "fuse.cephfs"}) {
        if (type == fuse) return true;
    }
    return false;
}

bool has_network_prefix(std::string_view path) {
    // The size is tested first, so an empty or one-character path never reaches the indexes.
    return path.size() >= 2 && ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'));
}

bool is_network_folder(const std::filesystem::path& folder) {
    if (has_network_prefix(folder.native())) return true;
    const auto table = read_whole_file("/proc/self/mountinfo", 16 * 1024 * 1024);
    if (!table) return false;
    const auto type = file_system_from_mountinfo(*table, folder);
    return type && is_network_file_system(*type);
}

}  // namespace norvik::platform
