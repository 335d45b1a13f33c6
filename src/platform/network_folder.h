#pragma once
// Whether a folder lies on another computer: a path written the network way
// ("//server/share", "\\server\share") or one on a network file system. The
// mount table is read as text, so a hung network mount is never touched.
#include <filesystem>
#include <string_view>

namespace norvik::platform {

// nfs, cifs, smb3, 9p, ceph, sshfs and their kin.
bool is_network_file_system(std::string_view type);

// A path beginning with two slashes or two backslashes.
bool has_network_prefix(std::string_view path);

// Either of the two, the mount read from /proc/self/mountinfo.
bool is_network_folder(const std::filesystem::path& folder);

}  // namespace norvik::platform
