/*
 * Reads the local calendar date and measures elapsed time from a pair of wall and monotonic
 * readings taken together.
 */
#include "desktop/clock.h"

#include <ctime>

namespace norvik::desktop {

std::chrono::year_month_day SystemDesktopClock::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

ClockOrigin clock_origin(DesktopClock& clock) { return {clock.wall_now(), clock.mono_now()}; }

std::uint64_t seconds_since(const ClockOrigin& origin, std::chrono::system_clock::time_point wall_now,
                            std::chrono::steady_clock::time_point mono_now) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const std::uint64_t mono =
        mono_now < origin.mono ? 0 : static_cast<std::uint64_t>(duration_cast<seconds>(mono_now - origin.mono).count());
    // A negative difference cast to unsigned would become huge and win the max below. With 10
    // monotonic and 300 wall seconds the result is 300.
    if (wall_now < origin.wall) return mono;
    const auto wall = static_cast<std::uint64_t>(duration_cast<seconds>(wall_now - origin.wall).count());
    return std::max(mono, wall);
}

}  // namespace norvik::desktop
