#pragma once
// The pet page's pace once it has drawn a skin. A page that answers but
// draws each frame in seconds holds a core for as long as it is shown and
// keeps the pet from moving: a skin may do that without ever stopping the
// page (an animation inside a costly drawing). Each answer of the page
// (page_answers.h) comes only after its next frame, so how long it took is
// at least that frame's time. A run of slow answers alone could be the
// machine's load, which slows the page without making it busy: the skin is
// held to blame only when a page process was also busy for most of that
// run, which load never makes it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace norvik::pet {

// A frame of the shipped skin takes milliseconds, on a loaded machine tens.
inline constexpr std::chrono::milliseconds kSlowPageFrame{1000};
// Four questions come at least twenty seconds apart (page_answers.h).
inline constexpr std::size_t kSlowAnswersInARow = 4;
// Of one core, by the busiest page process, over the run.
inline constexpr double kBusyPageShare = 0.5;

class PagePace {
public:
    using Clock = std::chrono::steady_clock;
    using CpuTimes = std::map<int, std::chrono::nanoseconds>;  // by process

    // `read_cpu` gives the page processes' processor times; it is read only
    // at the first and the last answer of a slow run.
    explicit PagePace(std::function<CpuTimes()> read_cpu) : read_cpu_(std::move(read_cpu)) {}

    struct SlowRun {
        Clock::duration frame;  // the mean answer time of the run
        double busy_share;      // of one core, by the busiest page process
        bool busy() const { return busy_share >= kBusyPageShare; }
    };
    // The page answered `latency` after the question, at `now`: a run of
    // slow answers once it is complete, told once.
    std::optional<SlowRun> answered(Clock::duration latency, Clock::time_point now);
    // The page loads afresh: no run goes on.
    void reset() { slow_ = 0; }

private:
    std::function<CpuTimes()> read_cpu_;
    std::size_t slow_ = 0;
    Clock::duration slow_total_{};
    Clock::time_point run_start_{};
    CpuTimes cpu_at_start_;
};

}  // namespace norvik::pet
