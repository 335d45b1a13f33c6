/*
 * Answers questions about memory, free disk space and mounts from /proc, /etc/fstab and statvfs.
 * The parsing functions take the text as an argument, and thin wrappers read the real file and
 * pass it on. Mount lookups compare paths purely as text, so a path with links in it has to be
 * resolved beforehand, as volume_file_system does. Questions about space and file system also
 * accept a path that does not exist yet and answer for its nearest existing ancestor.
 */
#include "platform/system_info.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/ascii_text.h"
#include "platform/linux/loggers.h"

namespace norvik::platform {
namespace fs = std::filesystem;

std::optional<GpuInfo> probe_vulkan_gpu();  // linux/gpu_probe.cpp

namespace {

// Reads until the stream ends instead of asking for a size, since files under /proc report zero. A
// file that cannot be opened gives an empty text, which the parsers here take as no values and no
// mounts.
std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Takes the digits at the front and ignores what follows, so "123 kB" gives 123. A leading blank
// or sign, no digits at all, or a number beyond 64 bits gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end == text.data()) return std::nullopt;
    return v;
}

// The value of one "Name:   123 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfo_value(std::string_view text, std::string_view name) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        // The colon right after the name keeps a name from matching a longer one that starts the
        // same way; the size test comes first so that the index stays inside the line.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        const auto value = parse_u64(line);
        // The first line with the name decides, even when its number cannot be read.
        if (!value) return std::nullopt;
        const bool kib = line.find("kB") != std::string_view::npos;
        // Saturates instead of wrapping round to a small figure. In the usual case "16384 kB"
        // gives 16384 * 1024 = 16777216 bytes.
        if (kib && *value > UINT64_MAX / 1024) return UINT64_MAX;
        return kib ? *value * 1024 : *value;
    }
    return std::nullopt;
}

// mountinfo writes space, tab, newline and backslash as three octal digits.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three more characters after the backslash. A shorter tail, or one with other
        // characters than octal digits, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The decoded character is not
                // looked at again, so "\134040" yields the four characters \040 and not a space.
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Runs of spaces count as one and leave no empty fields. The views point into `line`, whose text
// must outlive them. Escaped fields have to be split before they are unescaped, or a space in a
// mount point would cut it in two.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto next = line.find(' ', pos);
        const auto end = next == std::string_view::npos ? line.size() : next;
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

// Matches whole path components: /mnt/a covers /mnt/a and /mnt/a/b but not /mnt/ab. The root needs
// its own case, because the character after its slash is the start of a name and not another
// slash.
bool mount_covers(std::string_view mount_point, std::string_view path) {
    if (mount_point == "/") return true;
    if (!path.starts_with(mount_point)) return false;
    return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

MemoryInfo parse_meminfo(std::string_view text) {
    MemoryInfo info;
    info.total_ram = meminfo_value(text, "MemTotal").value_or(0);
    // Older kernels lack MemAvailable; free memory is the nearest figure.
    const auto available = meminfo_value(text, "MemAvailable");
    // Capped at the total, so available memory never exceeds it; when MemTotal is missing both
    // figures are 0.
    info.available_ram = std::min(available ? *available : meminfo_value(text, "MemFree").value_or(0), info.total_ram);
    return info;
}

// An unreadable total is only logged and comes back as 0, so callers have to expect that value.
// The GPU field is filled in only on request.
MemoryInfo probe_memory(bool probe_gpu) {
    const std::string text = read_whole("/proc/meminfo");
    MemoryInfo info = parse_meminfo(text);
    if (info.total_ram == 0) windows_hw_log()->warn("/proc/meminfo: memoria totale non leggibile");
    if (probe_gpu) info.gpu = probe_vulkan_gpu();
    return info;
}

// Climbs until a path can be examined: with only /data present, /data/new/x gives /data. Links are
// followed, so a dangling one counts as missing and its parent is tried. The root is its own
// parent, hence the check that ends the loop there; a relative path runs out at the empty path
// instead, and then nothing is found.
std::expected<fs::path, IoError> existing_ancestor(const fs::path& path) {
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        (void)fs::status(p, ec);
        if (!ec) return p;
        if (p == p.parent_path()) break;
    }
    return std::unexpected(IoError::with_text(std::errc::no_such_file_or_directory,
                                              "percorso inesistente: " + path.string()));
}

std::expected<std::uint64_t, IoError> free_disk_space(const fs::path& path) {
    const auto base = existing_ancestor(path);
    if (!base) return std::unexpected(base.error());
    struct statvfs st {};
    if (::statvfs(base->c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    // Counts the blocks open to ordinary users, not those reserved for root, in units of f_frsize.
    // Both factors are widened before the multiplication so that it is done in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

namespace {

// Both strings are decoded copies, so a result stays valid after the mountinfo text is gone.
struct MountLine {
    std::string mount_point;
    std::string fs_type;
};

// The mount that holds `path` (already absolute and normal) in a mountinfo
// text: the longest mount point covering it, the later of two on one point.
std::optional<MountLine> mount_holding(std::string_view mountinfo, const std::string& wanted) {
    std::optional<MountLine> best;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        const auto eol = mountinfo.find('\n', pos);
        const std::string_view line =
            mountinfo.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? mountinfo.size() : eol + 1;
        const auto fields = split_spaces(line);
        // The number of optional fields before the lone "-" varies, so the type is found from that
        // mark and not by position. In "25 1 8:2 / /srv rw shared:1 - ext4 /dev/sda2 rw" the mount
        // point is field 4, /srv, and the type is ext4.
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view{"-"});
        if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
        std::string mount_point = unescape_mount_field(fields[4]);
        // Every mount point that passes is a leading part of the same path, so comparing lengths
        // is enough: longer means deeper, and equal means the same point.
        if (!mount_covers(mount_point, wanted)) continue;
        // A later mount on the same point hides the earlier one.
        if (!best || mount_point.size() >= best->mount_point.size()) {
            best = MountLine{std::move(mount_point), ascii_lower(unescape_mount_field(*(dash + 1)))};
        }
    }
    return best;
}

}  // namespace

std::optional<std::string> file_system_from_mountinfo(std::string_view mountinfo, const fs::path& path) {
    const auto mount = mount_holding(mountinfo, path.lexically_normal().string());
    if (!mount || mount->fs_type.empty()) return std::nullopt;
    return mount->fs_type;
}

std::optional<fs::path> mount_point_from_mountinfo(std::string_view mountinfo, const fs::path& path) {
    // The root mount covers whatever text it is compared with, so a relative path would get "/" as
    // its answer.
    if (!path.is_absolute()) return std::nullopt;
    const auto mount = mount_holding(mountinfo, path.lexically_normal().string());
    if (!mount) return std::nullopt;
    return fs::path(mount->mount_point);
}

// Looks the path up as written, without following links; for a link it names the mount that holds
// the link's own path.
std::optional<fs::path> mount_point_of(const fs::path& path) {
    return mount_point_from_mountinfo(read_whole("/proc/self/mountinfo"), path);
}

// Mounts stacked on one point give a single element.
std::unordered_set<std::string> mount_points() {
    std::unordered_set<std::string> points;
    const std::string text = read_whole("/proc/self/mountinfo");
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eol = text.find('\n', pos);
        const std::string_view line =
            std::string_view(text).substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? text.size() : eol + 1;
        const auto fields = split_spaces(line);
        if (fields.size() >= 5) points.insert(unescape_mount_field(fields[4]));
    }
    return points;
}

std::vector<fs::path> fstab_mount_points_from(std::string_view fstab) {
    std::vector<fs::path> points;
    std::size_t pos = 0;
    while (pos < fstab.size()) {
        const auto eol = fstab.find('\n', pos);
        std::string line(fstab.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos));
        pos = eol == std::string_view::npos ? fstab.size() : eol + 1;
        // fstab separates fields with tabs as well as spaces, and split_spaces knows only spaces.
        // The fields are views into this copy of the line.
        std::replace(line.begin(), line.end(), '\t', ' ');
        const auto fields = split_spaces(line);
        if (fields.size() < 2 || fields[0].starts_with('#')) continue;
        const std::string point = unescape_mount_field(fields[1]);
        // Drops entries with no place in the tree, such as swap with "none" as its mount point.
        // The rest keep the file's order, repeats included.
        if (point.starts_with('/')) points.emplace_back(fs::path(point).lexically_normal());
    }
    return points;
}

std::vector<fs::path> fstab_mount_points() { return fstab_mount_points_from(read_whole("/etc/fstab")); }

// Links are resolved before the lookup, because a link may lead to another mount than the one its
// own path lies on. Only an existing path can be resolved, which is why the ancestor is found
// first.
std::optional<std::string> volume_file_system(const fs::path& path) {
    const auto base = existing_ancestor(path);
    if (!base) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::canonical(fs::absolute(*base, ec), ec);
    if (ec) return std::nullopt;
    return file_system_from_mountinfo(read_whole("/proc/self/mountinfo"), resolved);
}

}  // namespace norvik::platform
