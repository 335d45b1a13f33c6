#pragma once
// What the program asks the desktop around the pet: the monitors with their
// work areas, the window the user works in, whether a program runs full
// screen, the user's idle time, the cursor and the primary button, and where
// one of our own windows really is. Every query may fail; a failure is an
// absent answer, never an error to handle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvik::platform {

// A screen rectangle in physical pixels; width and height never negative.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

// "Rect { x: -8, y: 0, width: 1936, height: 1048 }", for log lines.
std::string to_string(const Rect& r);

struct MonitorAreas {
    Rect monitor;        // the whole monitor
    Rect work;           // less the panels and docks that reserve space
    double scale = 1.0;  // physical pixels per logical pixel
    bool operator==(const MonitorAreas&) const = default;
};

// Another program's top-level window: its native id in the low 32 bits, the
// id of the process that owned it when it was seen in the high 32 bits. An
// id whose process half is 0 never names a window.
using WindowId = std::uint64_t;

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// A window the pet may use: visible, not minimised, on the current desktop,
// owned by another process, not the desktop or a panel.
struct UserWindow {
    WindowId id = 0;
    Rect rect;               // its visible frame, title bar included
    bool maximized = false;  // maximised, or covering its monitor's work area
    bool fullscreen = false; // covers its whole monitor, neither maximised nor with a title bar
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Every monitor, in the system's order; empty when none can be read.
    virtual std::vector<MonitorAreas> monitors() = 0;
    // The window the user works in, when it is a user window.
    virtual std::optional<UserWindow> foreground_window() = 0;
    // The window as it is now, when the id still names a user window of the
    // same process.
    virtual std::optional<UserWindow> window_by_id(WindowId id) = 0;
    // True while the window in front belongs to another program and covers
    // its whole monitor; logs the start and the end of such a period.
    virtual bool fullscreen_app_active() = 0;
    // Seconds since the last keyboard or mouse input; absent when the system
    // cannot tell (logged once per run).
    virtual std::optional<std::uint64_t> user_idle_secs() = 0;
    virtual std::optional<ScreenPoint> cursor_position() = 0;
    virtual bool primary_button_down() = 0;
    // Where one of this program's windows really is: its outer position and
    // inner size, read from the display system (not from the toolkit).
    virtual std::optional<Rect> own_window_rect(std::uint64_t native_window) = 0;
};

// Seconds since the last input, 0 when unreadable.
inline std::uint64_t idle_secs_or_zero(Desktop& d) { return d.user_idle_secs().value_or(0); }

// The monitors as the toolkit sees them, kept current on the main thread
// (monitors added or removed, resolution and panel changes) and read from any
// thread without waiting.
class MonitorSnapshot {
public:
    virtual ~MonitorSnapshot() = default;
    virtual std::vector<MonitorAreas> read() const = 0;
};

// Must be called on the main thread once the toolkit is up; null without a
// display.
std::shared_ptr<MonitorSnapshot> start_monitor_snapshot();

// The desktop of the running session, on a connection of its own that only
// reads; monitors come from `monitors`. Null when the display cannot be
// opened (no X session): the pet then stays where it is placed.
std::unique_ptr<Desktop> open_desktop(std::shared_ptr<MonitorSnapshot> monitors);

}  // namespace norvik::platform
