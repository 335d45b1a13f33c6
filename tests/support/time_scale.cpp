/*
 * Stretches the tests' time limits by a factor read from the environment on first use and kept for
 * the rest of the process, rounding up to a whole millisecond.
 */
#include "support/time_scale.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

namespace norvik::test {

double test_time_scale() {
    static const double scale = [] {
        const char* given = std::getenv("NORVIK_TEST_TIME_SCALE");
        if (!given || !*given) return 1.0;
        const std::string_view text(given);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must fill the whole text: "2.5" gives 2.5, while "2x" stops before the x and
        // falls back to 1. "inf" parses too, hence the finite check below.
        const bool whole = ec == std::errc{} && end == text.data() + text.size();
        return whole && std::isfinite(value) && value >= 1.0 ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    using Rep = std::chrono::milliseconds::rep;
    const double stretched = std::ceil(static_cast<double>(limit.count()) * test_time_scale());
    // A limit of "for ever" stays one, not a number past the largest.
    if (stretched >= static_cast<double>(std::numeric_limits<Rep>::max())) return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(static_cast<Rep>(stretched));
}

}  // namespace norvik::test
