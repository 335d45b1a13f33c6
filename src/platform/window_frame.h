#pragma once
// The frame a window manager puts around a top-level window of ours (title
// bar and borders), learnt before the window shows, so that the window is
// sized to fit the work area frame and all. Main thread only (the toolkit's
// display).
#include <optional>
#include <string_view>

namespace norvik::platform {

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// The name of the window property that carries the frame: a change of it
// says that the answer to `ask_frame_extents` is there.
inline constexpr std::string_view kFrameExtentsProperty = "_NET_FRAME_EXTENTS";

// Asks the window manager which frame it gives the window, which may not be
// shown yet; a window manager that says nothing leaves the window unframed
// as far as the program knows.
void ask_frame_extents(unsigned long window);

// The frame the window manager has said for the window; none before it said.
std::optional<FrameExtents> frame_extents(unsigned long window);

}  // namespace norvik::platform
