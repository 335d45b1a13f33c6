#pragma once
// The clocks the desktop's timers read: monotonic, wall and today's local
// date. Tests put their own in place.
#include <chrono>
#include <cstdint>

namespace norvik::desktop {

class DesktopClock {
public:
    virtual ~DesktopClock() = default;
    virtual std::chrono::steady_clock::time_point mono_now() = 0;
    virtual std::chrono::system_clock::time_point wall_now() = 0;
    // Today's calendar date in the local time zone.
    virtual std::chrono::year_month_day today() = 0;
};

class SystemDesktopClock final : public DesktopClock {
public:
    std::chrono::steady_clock::time_point mono_now() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::year_month_day today() override;
};

// Both clocks at one moment: the origin of a record's own clock.
struct ClockOrigin {
    std::chrono::system_clock::time_point wall;
    std::chrono::steady_clock::time_point mono;
};

ClockOrigin clock_origin(DesktopClock& clock);

// Whole seconds since `origin`: the monotonic time elapsed (0 when that clock
// reads earlier), or the wall-clock time elapsed when the wall clock is not
// behind its origin and that is larger (a sleep of the computer stops the
// monotonic clock, never the wall clock).
std::uint64_t seconds_since(const ClockOrigin& origin, std::chrono::system_clock::time_point wall_now,
                            std::chrono::steady_clock::time_point mono_now);

inline std::uint64_t seconds_since(const ClockOrigin& origin, DesktopClock& clock) {
    return seconds_since(origin, clock.wall_now(), clock.mono_now());
}

}  // namespace norvik::desktop
