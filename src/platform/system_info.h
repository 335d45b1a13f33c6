#pragma once
// What the machine offers a language model: memory, the graphics adapter, and
// the volume that holds the model files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/io_error.h"

#include "platform/locations.h"

namespace norvik::platform {

// The graphics adapter the probe chose.
struct GpuInfo {
    std::string name;
    std::uint64_t vram = 0;  // bytes of memory the adapter reaches fastest
    bool unified = false;    // shares the system memory (integrated graphics)
    bool operator==(const GpuInfo&) const = default;
};

struct MemoryInfo {
    std::uint64_t total_ram = 0;      // 0: no figure
    std::uint64_t available_ram = 0;  // never more than total_ram
    std::optional<GpuInfo> gpu;
    bool operator==(const MemoryInfo&) const = default;
};

// Memory figures from /proc/meminfo; with `probe_gpu` also the Vulkan adapter
// with the most device memory (software renderers skipped). Never fails: what
// cannot be read is 0 or none, and the reason is logged.
MemoryInfo probe_memory(bool probe_gpu);

// The figures of a /proc/meminfo text (kB lines); exposed for tests.
MemoryInfo parse_meminfo(std::string_view text);

// The first of `path`, its parent, its grandparent ... that is not empty and
// whose metadata can be read; a not-found error "percorso inesistente: {}"
// when none is.
std::expected<std::filesystem::path, IoError> existing_ancestor(const std::filesystem::path& path);

// Bytes available to this user on the volume holding existing_ancestor(path).
std::expected<std::uint64_t, IoError> free_disk_space(const std::filesystem::path& path);

// Lower-case file-system type ("ext4", "vfat", "nfs4" ...) of the mount that
// holds the nearest existing ancestor of `path`, read from mountinfo so that a
// hung network mount is never touched; none when it cannot be told.
std::optional<std::string> volume_file_system(const std::filesystem::path& path);

// The mount points of this system, from /proc/self/mountinfo.
std::unordered_set<std::string> mount_points();

// The mount points /etc/fstab names for file systems (swap left out): where a
// drive shows when it is plugged in and mounted.
std::vector<std::filesystem::path> fstab_mount_points();
// The same from an fstab text; exposed for tests.
std::vector<std::filesystem::path> fstab_mount_points_from(std::string_view fstab);


// The file-system type for `path` in a mountinfo text; exposed for tests.
std::optional<std::string> file_system_from_mountinfo(std::string_view mountinfo, const std::filesystem::path& path);

// The mount point that holds the absolute `path`, found from its text alone
// in mountinfo: nothing on the mount itself is touched, so a hung network
// share or a dead drive answers at once. None for a relative path.
std::optional<std::filesystem::path> mount_point_of(const std::filesystem::path& path);
std::optional<std::filesystem::path> mount_point_from_mountinfo(std::string_view mountinfo,
                                                                const std::filesystem::path& path);

}  // namespace norvik::platform
