/*
 * Gives a window's present inside size, asked of the X server over GDK's default connection, or
 * nothing when that display is missing or isn't X11.
 */
#include "platform/window_size.h"

#include "platform/linux/x11_properties.h"

// Xlib's macros (None, Status...) come last, after every header of ours.
#include <gdk/gdkx.h>

namespace norvik::platform {

std::optional<std::pair<int, int>> window_size_now(unsigned long window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    // Untrapped, an X error for a window already gone would end the program.
    gdk_x11_display_error_trap_push(display);
    const auto rect = x11::client_rect(gdk_x11_display_get_xdisplay(display), window);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    if (!rect || failed) return std::nullopt;
    return std::pair{static_cast<int>(rect->width), static_cast<int>(rect->height)};
}

}  // namespace norvik::platform
