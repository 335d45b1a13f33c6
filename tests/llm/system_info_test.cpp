// Memory figures, file-system types and free space as the platform reads them.
#include <gtest/gtest.h>

#include "platform/gpu_adapter.h"
#include "platform/system_info.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

TEST(Meminfo, ReadsTotalAndAvailableInBytes) {
    // The available figure is larger than the total on purpose, to reach the cap. Figures in kB
    // are multiplied by 1024, so the total is 16,694,349,824 bytes.
    const auto m = platform::parse_meminfo(
        "MemTotal:       16303076 kB\nMemFree:          512000 kB\nMemAvailable:   20000000 kB\n");
    EXPECT_EQ(m.total_ram, 16303076ULL * 1024);
    EXPECT_EQ(m.available_ram, m.total_ram) << "available is capped at total";
    // Without a MemAvailable line, MemFree takes its place: 10 kB give 10,240 bytes.
    const auto old = platform::parse_meminfo("MemTotal: 1000 kB\nMemFree: 10 kB\n");
    EXPECT_EQ(old.available_ram, 10u * 1024);
    EXPECT_EQ(platform::parse_meminfo("garbage").total_ram, 0u);
    // The key must match as a whole; a longer name that starts with MemTotal leaves the total at
    // 0.
    EXPECT_EQ(platform::parse_meminfo("MemTotalX: 5 kB\n").total_ram, 0u);
}

// The hardware report asks every second while a page is open: the probe,
// which loads the graphics loader and logs, runs again only when the
// machine's display devices change.
TEST(GpuAdapterCache, ProbesOnceUntilTheDevicesChange) {
    int probes = 0;
    std::string devices = "/dev/dri/card0\n/dev/dri/renderD128\n";
    std::optional<platform::GpuInfo> answer = platform::GpuInfo{"Radeon", 8ULL << 30, false};
    // Both callbacks capture by reference, so changing devices or answer below changes what the
    // cache sees at its next call. The first callback counts the probes, the second gives the list
    // that the cache compares.
    platform::GpuAdapterCache cache([&] { ++probes; return answer; }, [&] { return devices; });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cache.adapter(), answer);
    EXPECT_EQ(probes, 1);

    devices = "";  // the card went
    answer = std::nullopt;
    EXPECT_EQ(cache.adapter(), std::nullopt);
    // Finding no card is an answer that is kept too: the second call does not probe again, so the
    // count is 2 and not 3.
    EXPECT_EQ(cache.adapter(), std::nullopt);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(cache.memory(false).gpu, std::nullopt);
    EXPECT_EQ(probes, 2) << "memory alone never probes the card";
    // Asking for the card along with the memory uses the kept answer, as the device list is
    // unchanged.
    EXPECT_GT(cache.memory(true).total_ram, 0u);
    EXPECT_EQ(probes, 2);
}

TEST(Mountinfo, TakesTheDeepestAndLatestMount) {
    // The fifth field is the mount point and the type follows the lone dash. A space in a path is
    // written as \040, and two lines mount /home.
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n"
        "41 22 0:50 / /mnt/net\\040share rw - nfs4 srv:/x rw\n"
        "42 22 0:51 / /home rw - ext4 /dev/sda2 rw\n"
        "43 42 0:52 / /home rw - XFS /dev/sda3 rw\n";
    using platform::file_system_from_mountinfo;
    EXPECT_EQ(file_system_from_mountinfo(info, "/media/u/STICK/models"), "vfat");
    // Paths are matched by whole folder names: STICKER starts with the letters of STICK but does
    // not lie in it, so the root mount answers.
    EXPECT_EQ(file_system_from_mountinfo(info, "/media/u/STICKER"), "ext4");
    EXPECT_EQ(file_system_from_mountinfo(info, "/mnt/net share/m"), "nfs4");
    // Both mounts are equally deep, so the later line decides; its type, written XFS, comes back
    // in lower case.
    EXPECT_EQ(file_system_from_mountinfo(info, "/home/u"), "xfs") << "the later mount hides the earlier";
    EXPECT_EQ(file_system_from_mountinfo(info, "/etc"), "ext4");
    EXPECT_EQ(file_system_from_mountinfo("", "/etc"), std::nullopt);
}

TEST(VolumeQueries, UseTheNearestExistingFolder) {
    test::TempDir dir;
    // None of the three folders is created, so the search climbs from c past b and a to the
    // temporary folder.
    const auto missing = dir / "a" / "b" / "c";
    EXPECT_EQ(platform::existing_ancestor(missing).value(), dir.path());
    EXPECT_TRUE(platform::free_disk_space(missing).value() > 0);
    EXPECT_TRUE(platform::volume_file_system(missing).has_value());
    EXPECT_EQ(platform::volume_file_system("/proc/self"), "proc");
    // An empty path has no ancestor to climb to. It gives an error, whose text ends after the
    // colon because the path shown there is empty.
    const auto none = platform::existing_ancestor("");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "percorso inesistente: ");
}

TEST(MemoryProbe, ReadsThisMachine) {
    // The figures differ between machines, so only their limits are checked, and the name only
    // where a card is reported.
    const auto m = platform::probe_memory(true);
    EXPECT_GT(m.total_ram, 0u);
    EXPECT_LE(m.available_ram, m.total_ram);
    if (m.gpu) {
        EXPECT_FALSE(m.gpu->name.empty());
    }
}

}  // namespace
}  // namespace norvik
