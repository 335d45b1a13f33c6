#include "platform/window_size.h"

#include <gdk/gdkx.h>

namespace norvik::platform {

std::optional<std::pair<int, int>> window_size_now(unsigned long window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    gdk_x11_display_error_trap_push(display);
    const Status got = XGetGeometry(gdk_x11_display_get_xdisplay(display), window, &root, &x, &y, &width, &height,
                                    &border, &depth);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    if (!got || failed) return std::nullopt;
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace norvik::platform
