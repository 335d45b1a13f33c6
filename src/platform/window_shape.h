#pragma once
// Which parts of a window of ours the display shows: where no compositing
// manager blends a see-through window with what lies below, its clear pixels
// would show black, so only the parts its program drew are shown, and only
// they take the pointer. Main thread only (the toolkit's display).
#include <span>

#include "platform/desktop.h"

namespace norvik::platform {

// Only `parts` of the window show (an empty list: nothing). The parts are in
// the window's own pixels, in bands from top to bottom, each band's parts of
// one height and listed left to right, none overlapping. False when the
// display cannot shape windows.
bool show_only(unsigned long window, std::span<const Rect> parts);

// The whole window shows again, as the display draws any window.
void show_whole(unsigned long window);

}  // namespace norvik::platform
