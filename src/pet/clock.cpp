/*
 * Backs the pet's clock with the standard library; waits run on the steady clock, so setting the
 * system time neither shortens nor prolongs them.
 */
#include "pet/clock.h"

#include <ctime>
#include <thread>

namespace norvik::pet {

Instant SystemClock::now() { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_until(Instant t) { std::this_thread::sleep_until(t); }

std::int64_t SystemClock::unix_seconds() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : s;
}

// 21:30 gives 21 * 60 + 30 = 1290.
int SystemClock::local_minutes() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace norvik::pet
