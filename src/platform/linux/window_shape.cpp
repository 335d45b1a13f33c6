/*
 * Cuts a window down to a set of rectangles, or makes it whole again, through the X Shape
 * extension. Both entry points first check for an X11 display with that extension, then send their
 * request under an error trap.
 */
#include "platform/window_shape.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

namespace norvik::platform {
namespace {

Display* shaping_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* dpy = gdk_x11_display_get_xdisplay(display);
    int event_base = 0, error_base = 0;
    return XShapeQueryExtension(dpy, &event_base, &error_base) ? dpy : nullptr;
}

// The protocol carries 16-bit coordinates. Clamping turns 40000 into 32767, where a plain cast
// would wrap it to a negative position.
short x_coordinate(std::int32_t v) {
    return static_cast<short>(std::clamp<std::int32_t>(v, std::numeric_limits<short>::min(),
                                                       std::numeric_limits<short>::max()));
}

// Lengths are unsigned: -5 becomes 0 rather than a huge width, and 70000 becomes 65535.
unsigned short x_length(std::int32_t v) {
    return static_cast<unsigned short>(std::clamp<std::int32_t>(v, 0, std::numeric_limits<unsigned short>::max()));
}

// Protocol errors of a window gone meanwhile are no fault of ours.
class Trap {
public:
    Trap() : display_(gdk_display_get_default()) { gdk_x11_display_error_trap_push(display_); }
    ~Trap() { gdk_x11_display_error_trap_pop_ignored(display_); }
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;

private:
    GdkDisplay* display_;
};

}  // namespace

// Replaces any earlier shape. An empty list leaves nothing of the window visible; show_whole is
// the way back. True means the request was made, not that the server accepted it, as errors are
// ignored.
bool show_only(unsigned long window, std::span<const Rect> parts) {
    Display* dpy = shaping_display();
    if (!dpy) return false;
    std::vector<XRectangle> rects;
    rects.reserve(parts.size());
    for (const Rect& r : parts) {
        rects.push_back({x_coordinate(r.x), x_coordinate(r.y), x_length(r.width), x_length(r.height)});
    }
    Trap trap;
    // YXBanded promises the server that the parts are sorted by y, then x, and that those sharing
    // rows have the same top and height; the caller must supply them so.
    XShapeCombineRectangles(dpy, window, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
    return true;
}

void show_whole(unsigned long window) {
    Display* dpy = shaping_display();
    if (!dpy) return;
    Trap trap;
    // No mask (0) with ShapeSet removes the shape, so the window gets its full rectangle back.
    XShapeCombineMask(dpy, window, ShapeBounding, 0, 0, 0, ShapeSet);
}

}  // namespace norvik::platform
