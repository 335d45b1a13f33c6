/*
 * Counts slow answers in a row and, at the fourth, reports their mean time and the busiest
 * process's share of a core; one quick answer starts the count again.
 */
#include "pet/skin/page_pace.h"

#include <algorithm>

namespace norvik::pet {

std::optional<PagePace::SlowRun> PagePace::answered(Clock::duration latency, Clock::time_point now) {
    if (latency < kSlowPageFrame) {
        slow_ = 0;
        return std::nullopt;
    }
    if (slow_++ == 0) {
        slow_total_ = {};
        run_start_ = now;
        // The baseline is taken at the first slow answer, so the share covers the time from there
        // to the fourth: 12 seconds of processor time over 20 give 0.6.
        cpu_at_start_ = read_cpu_ ? read_cpu_() : CpuTimes{};
    }
    slow_total_ += latency;
    if (slow_ < kSlowAnswersInARow) return std::nullopt;
    const CpuTimes cpu = read_cpu_ ? read_cpu_() : CpuTimes{};
    const double wall = std::chrono::duration<double>(now - run_start_).count();
    double busiest = 0;
    for (const auto& [pid, spent] : cpu) {
        // A process that started during the run is left out: its start
        // would count as the skin's.
        const auto before = cpu_at_start_.find(pid);
        if (before == cpu_at_start_.end() || wall <= 0) continue;
        busiest = std::max(busiest, std::chrono::duration<double>(spent - before->second).count() / wall);
    }
    SlowRun run{slow_total_ / static_cast<long>(slow_), busiest};
    slow_ = 0;
    return run;
}

}  // namespace norvik::pet
