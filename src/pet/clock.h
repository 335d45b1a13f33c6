#pragma once
// The pet's sense of time: a monotonic clock for its timers and waits, and
// the wall clock for the night rules and the save time. Tests run the pet on
// a clock of their own.
#include <chrono>
#include <cstdint>

#include "pet/pet_state.h"

namespace norvik::pet {

using Duration = std::chrono::steady_clock::duration;
using Millis = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    virtual void sleep_until(Instant t) = 0;
    // Whole seconds since 1970 (0 when the system clock is earlier).
    virtual std::int64_t unix_seconds() = 0;
    // Minutes since local midnight.
    virtual int local_minutes() = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() override;
    void sleep_until(Instant t) override;
    std::int64_t unix_seconds() override;
    int local_minutes() override;
};

inline double seconds_between(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace norvik::pet
