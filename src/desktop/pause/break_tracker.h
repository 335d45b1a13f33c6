#pragma once
// The active-break tracker: how long the user has been active at the
// computer, on the tracker's own clock, and when the next proposal may come.
// The tick is a pure step over the record; the texts of the proposal are
// here too.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/clock.h"

namespace norvik::desktop {

struct BreakTracker {
    std::optional<std::uint64_t> activity_start;  // tracker seconds; empty after a reset
    std::optional<std::uint64_t> last_tick;
    std::uint64_t next_proposal_at = 0;           // 0: no wait
    ClockOrigin created;
};

// The record, created on first use.
class BreakTrackerCell {
public:
    // Runs f(tracker, tracker_now) under the lock, creating the record first.
    template <class F>
    decltype(auto) with(DesktopClock& clock, F&& f) {
        std::lock_guard lock(mutex_);
        if (!tracker_) tracker_.emplace(BreakTracker{{}, {}, 0, clock_origin(clock)});
        return f(*tracker_, seconds_since(tracker_->created, clock));
    }

private:
    std::mutex mutex_;
    std::optional<BreakTracker> tracker_;
};

struct BreakTickInput {
    bool enabled = false;
    std::uint32_t minutes = 50;             // the setting, limited here to 15..180
    std::optional<std::uint64_t> idle_ms;   // none: the last input cannot be read
    bool interruptible = false;
};

inline constexpr std::uint64_t kIdleResetMs = 180'000;
inline constexpr std::uint64_t kGapResetSecs = 180;
inline constexpr std::uint64_t kProposalPauseSecs = 900;

std::uint32_t break_threshold_minutes(std::uint32_t setting);

// One tick at tracker second `now`; the threshold minutes when a proposal is
// due (next proposal is then 900 s away).
std::optional<std::uint32_t> break_tick_step(BreakTracker& t, std::uint64_t now, const BreakTickInput& in);

// The answer yes: the count starts again at the next tick.
void reset_after_break(BreakTracker& t);

// "un'ora", "2 ore", "50 minuti" / "an hour", "2 hours", "50 minutes".
std::string break_duration_text(std::uint32_t minutes);
std::string break_question_text(std::uint32_t minutes);

}  // namespace norvik::desktop
