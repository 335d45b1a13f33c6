#pragma once
// The upkeep's 5-second tick. The first tick comes at once; ticks missed
// while the loop was busy or the computer slept are handed out one after
// another without waiting, each with its own number.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace norvik::app {

class TickSource {
public:
    virtual ~TickSource() = default;
    // The number of the next tick (0 for the first), once it is due; nothing
    // once the source is stopped.
    virtual asio::awaitable<std::optional<std::uint64_t>> next() = 0;
    // From any thread: a waiting `next` (and every later one) gives nothing.
    virtual void stop() = 0;
};

inline constexpr std::chrono::seconds kUpkeepPeriod{5};

// Counts on the clock that keeps running while the computer sleeps
// (CLOCK_BOOTTIME), so a suspend of an hour delivers its 720 ticks at wake-up.
// Wakes the thread once per period and never in between.
std::shared_ptr<TickSource> make_boot_clock_ticks(asio::any_io_executor executor,
                                                  std::chrono::nanoseconds period = kUpkeepPeriod);

}  // namespace norvik::app
