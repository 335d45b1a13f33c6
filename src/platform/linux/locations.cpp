#include "platform/locations.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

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

bool removable_block_device(const fs::path& sys_dev_block, unsigned major, unsigned minor) {
    std::error_code ec;
    const fs::path device = fs::canonical(sys_dev_block / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec) return false;
    // Many USB disks and card readers do not call themselves removable; the
    // bus they hang on says it.
    for (const auto& part : device) {
        if (part.string().starts_with("usb")) return true;
    }
    // A partition's flags are its disk's.
    const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    const auto first_word = [](const fs::path& file) {
        std::ifstream in(file);
        std::string word;
        in >> word;
        return word;
    };
    // An SD card in a built-in slot is "SD"; built-in flash memory is "MMC".
    return first_word(disk / "removable") == "1" || first_word(disk / "device" / "type") == "SD";
}

bool on_removable_drive(const fs::path& path) {
    for (const char* f : {"/media", "/run/media", "/mnt"}) {
        if (path_within(path, f) && path.lexically_normal() != fs::path(f)) return true;
    }
    // The drive the system itself runs from is there at every log-in,
    // whatever bus it hangs on.
    struct stat st {}, system_root {};
    if (::stat(path.c_str(), &st) != 0 || ::stat("/", &system_root) != 0) return false;
    if (st.st_dev == system_root.st_dev) return false;
    return removable_block_device("/sys/dev/block", major(st.st_dev), minor(st.st_dev));
}

}  // namespace norvik::platform
