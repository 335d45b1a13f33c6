#include "platform/locations.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

std::string mount_table() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<fs::path> env_folder(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p.lexically_normal();
}

}  // namespace

bool is_network_path_text(std::string_view path) {
    return path.size() >= 2 && ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'));
}

bool on_network_mount(const fs::path& folder) {
    if (!folder.is_absolute()) return false;
    const auto type = file_system_from_mountinfo(mount_table(), folder.lexically_normal());
    return type && is_network_file_system(*type);
}

bool path_within(const fs::path& path, const fs::path& folder) {
    const fs::path p = path.lexically_normal();
    const fs::path f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
        ++pi;
    }
    return true;
}

bool in_temporary_folder(const fs::path& path) {
    std::vector<fs::path> folders{"/tmp", "/var/tmp", "/dev/shm"};
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        if (auto f = env_folder(name); f && *f != "/") folders.push_back(*f);
    }
    for (const auto& f : folders) {
        if (path_within(path, f)) return true;
    }
    return false;
}

bool on_removable_drive(const fs::path& path) {
    for (const char* f : {"/media", "/run/media", "/mnt"}) {
        if (path_within(path, f) && path.lexically_normal() != fs::path(f)) return true;
    }
    return false;
}

}  // namespace norvik::platform
