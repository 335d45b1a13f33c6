#pragma once
// Which window of the desktop has the keyboard focus, told by top-level
// window (the window manager's frame around a program's window), and which
// top-level windows there are: enough to tell whether the window that has
// taken the focus came onto the screen after a given moment. On the window
// event loop's thread (the toolkit's display).
#include <cstdint>
#include <optional>
#include <vector>

namespace norvik::platform {

// Every top-level window on the display now, shown or not.
std::vector<std::uint64_t> top_level_windows();

// The top-level window that holds the keyboard focus; none while the focus
// is on no window.
std::optional<std::uint64_t> focused_top_level();

// The top-level window that holds the native window `window`.
std::optional<std::uint64_t> top_level_of(std::uint64_t window);

}  // namespace norvik::platform
