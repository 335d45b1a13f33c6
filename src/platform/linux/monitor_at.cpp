/*
 * Finds the monitor for a point in physical pixels and returns its full area and work area, also
 * in physical pixels. The point is divided by the primary monitor's factor for the lookup, and the
 * result is multiplied by the found monitor's own. Without a display or a monitor there is no
 * result.
 */
#include "platform/monitor_at.h"

#include <algorithm>

#include <gdk/gdk.h>

namespace norvik::platform {

std::optional<MonitorAreas> monitor_at_point(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    // The toolkit counts in its own pixels: physical ones divided by the
    // integer scale factor of the monitors.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    const int factor = primary ? std::max(gdk_monitor_get_scale_factor(primary), 1) : 1;
    // With a factor of 2, the point (3000, 500) is looked up as (1500, 250).
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x / factor, y / factor);
    if (!monitor) return std::nullopt;
    const int f = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    GdkRectangle whole{}, work{};
    gdk_monitor_get_geometry(monitor, &whole);
    gdk_monitor_get_workarea(monitor, &work);
    MonitorAreas areas;
    areas.monitor = {whole.x * f, whole.y * f, whole.width * f, whole.height * f};
    areas.work = {work.x * f, work.y * f, work.width * f, work.height * f};
    areas.scale = f;
    return areas;
}

}  // namespace norvik::platform
