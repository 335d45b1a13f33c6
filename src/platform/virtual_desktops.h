#pragma once
// The virtual desktops (workspaces) of the session, as one thread sees them on
// a display connection of its own: which desktop is current, where a window
// is, and moving a window to a desktop. No toolkit call: usable off the
// window event loop's thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace norvik::platform {

// A window shown on every desktop.
inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

class VirtualDesktops {
public:
    virtual ~VirtualDesktops() = default;
    // The desktop the user is on; the error when the window manager does
    // not say.
    virtual std::expected<std::uint32_t, std::string> current_desktop() = 0;
    // The window's desktop (kAllDesktops when it shows on every one).
    virtual std::expected<std::uint32_t, std::string> window_desktop(std::uint64_t window) = 0;
    // Asks the window manager to move the window and waits a moment for it.
    virtual std::expected<void, std::string> move_window(std::uint64_t window, std::uint32_t desktop) = 0;
    // Waits until the current desktop or the window's desktop may have
    // changed, `most` has passed or `stop` is requested, whichever comes
    // first: a watcher sleeps through a quiet desktop instead of asking.
    virtual void wait_for_change(std::uint64_t window, std::chrono::milliseconds most, std::stop_token stop) = 0;
};

// The error says why the desktops cannot be reached (no display, no window
// manager that keeps virtual desktops).
std::expected<std::unique_ptr<VirtualDesktops>, std::string> open_virtual_desktops();

}  // namespace norvik::platform
