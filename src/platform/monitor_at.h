#pragma once
// The monitor under a point of the screen, as the toolkit sees it at this
// moment; for windows placed beside another one. Main thread only.
#include <optional>

#include "platform/desktop.h"

namespace norvik::platform {

// The monitor holding the point (physical pixels), else the nearest one, with
// its work area and its scale factor; none without a display.
std::optional<MonitorAreas> monitor_at_point(int x, int y);

}  // namespace norvik::platform
