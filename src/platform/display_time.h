#pragma once
// The display's own clock, which stamps every input event it makes (the X
// server's time: milliseconds that wrap around every 49.7 days). Judged by
// it, the user's clicks keep their order and their pace however late the
// program's main loop hands them over.
#include <cstdint>
#include <functional>
#include <memory>

namespace norvik::platform {

using DisplayTime = std::uint32_t;

// Whether `a` comes after `b` on the display's clock, across its wrap.
inline bool later_on_display(DisplayTime a, DisplayTime b) { return static_cast<std::int32_t>(a - b) > 0; }

// A wait for the display's clock; dropping it ends the wait.
class DisplayTimeWait {
public:
    virtual ~DisplayTimeWait() = default;
};

// Calls `then` on the main loop with the display's time once that time has
// reached `at` and the main loop has handled every input event the display
// made until then: nothing the user did up to that moment is still on its
// way. None without an X display. Main thread.
std::unique_ptr<DisplayTimeWait> when_display_time_reaches(DisplayTime at, std::function<void(DisplayTime now)> then);
// The same from the display's time now: once every input event it made
// until now has been handled.
std::unique_ptr<DisplayTimeWait> when_display_input_handled(std::function<void(DisplayTime now)> then);

}  // namespace norvik::platform
