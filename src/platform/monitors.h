#pragma once
// The monitors of the desktop: which one holds a point and the part of it
// that windows may use. Main thread only (the toolkit's display).
#include <optional>

namespace norvik::platform {

// A monitor's work area in physical pixels (right and bottom exclusive) and
// its scale: physical pixels per logical pixel.
struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    double scale = 1.0;
};

// The work area of the monitor holding the physical point (x, y), or of the
// nearest one; none without a display or monitor.
std::optional<WorkArea> work_area_at(int x, int y);

}  // namespace norvik::platform
