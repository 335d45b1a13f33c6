#include "platform/monitors.h"

#include <algorithm>

#include <gdk/gdk.h>

namespace norvik::platform {

std::optional<WorkArea> work_area_at(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    // The toolkit speaks logical pixels; the scale of the first monitor is a
    // good enough guess to find the point, since every monitor of an X
    // screen shares one scale.
    GdkMonitor* first = gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
    const int guess = first ? std::max(1, gdk_monitor_get_scale_factor(first)) : 1;
    // Nearest monitor: the toolkit answers with the closest one for a point
    // outside every monitor.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x / guess, y / guess);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    WorkArea out;
    out.left = area.x * scale;
    out.top = area.y * scale;
    out.right = (area.x + area.width) * scale;
    out.bottom = (area.y + area.height) * scale;
    out.scale = static_cast<double>(scale);
    return out;
}

}  // namespace norvik::platform
