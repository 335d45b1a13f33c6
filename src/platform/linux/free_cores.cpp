/*
 * Estimates how many cores are free for more work and how many physical cores the process may run
 * on. Both start from the scheduler's affinity mask, so a process confined to a few cores counts
 * only those. What cannot be read or parsed falls back to the usable count, and no result is below
 * 1.
 */
#include "platform/free_cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace norvik::platform {
namespace {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound.
    return std::max(1U, std::thread::hardware_concurrency());
}

std::string read_small_file(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// With 8 usable cores and "0.52 0.41 0.30 3/612 4242", 3 tasks are runnable; one is taken to be
// the caller itself, so 2 are subtracted and 6 remain. With 12 runnable the other 11 exceed the
// cores and the answer is 1.
unsigned free_cores_from(unsigned usable, std::string_view loadavg) {
    usable = std::max(1U, usable);
    // Skip the three averages to the "running/total" field.
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = loadavg.find(' ', at);
        if (at == std::string_view::npos) return usable;
        at = loadavg.find_first_not_of(' ', at);
        if (at == std::string_view::npos) return usable;
    }
    unsigned runnable = 0;
    const auto [end, ec] = std::from_chars(loadavg.data() + at, loadavg.data() + loadavg.size(), runnable);
    // The end is checked before the character is read, since the view need not be followed by
    // anything.
    if (ec != std::errc() || end == loadavg.data() + loadavg.size() || *end != '/' || runnable == 0) return usable;
    const unsigned others = runnable - 1;
    return others >= usable ? 1U : usable - others;
}

unsigned free_cores() { return free_cores_from(usable_cores(), read_small_file("/proc/loadavg")); }

unsigned physical_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return usable_cores();
    // The hardware threads that share a core list the same siblings.
    std::set<std::string> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        // If processors 0 and 4 both list "0,4", the set keeps one string and they count as one
        // core.
        const std::string siblings =
            read_small_file("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list");
        if (siblings.empty()) return usable_cores();
        cores.insert(siblings);
    }
    return cores.empty() ? usable_cores() : static_cast<unsigned>(cores.size());
}

}  // namespace norvik::platform
