/*
 * Asks the window manager how wide a window's frame is, and reads the answer. The two steps are
 * separate: ask_frame_extents sends the request without waiting, and frame_extents reads the
 * property as it stands, giving nothing while it is not set. Without an X11 display both do
 * nothing.
 */
#include "platform/window_frame.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#include "platform/linux/x11_properties.h"

namespace norvik::platform {
namespace {

Display* toolkit_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

}  // namespace

void ask_frame_extents(unsigned long window) {
    Display* dpy = toolkit_display();
    if (!dpy) return;
    // The window manager answers by setting the frame property on the window.
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = x11::atom(dpy, "_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    GdkDisplay* display = gdk_display_get_default();
    // The window may vanish at any time; without the trap the resulting X error would by default
    // end the program.
    gdk_x11_display_error_trap_push(display);
    // Sent to the root window with the substructure masks, which is where a window manager listens
    // for client requests.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    // No reply is read here, so the request could otherwise linger in Xlib's buffer.
    XFlush(dpy);
    gdk_x11_display_error_trap_pop_ignored(display);
}

std::optional<FrameExtents> frame_extents(unsigned long window) {
    Display* dpy = toolkit_display();
    if (!dpy) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const auto items = x11::items(dpy, window, x11::atom(dpy, kFrameExtentsProperty), XA_CARDINAL);
    gdk_x11_display_error_trap_pop_ignored(display);
    // Left, right, top, bottom; a frame larger than any screen is no frame.
    constexpr unsigned long kMostPixels = 4096;
    if (!items || items->size() < 4) return std::nullopt;
    // One value over the limit rejects the whole answer: 1, 1, 30, 1 passes, 1, 1, 5000, 1 does
    // not. The limit also ensures that the values fit an int.
    for (unsigned long v : *items) {
        if (v > kMostPixels) return std::nullopt;
    }
    return FrameExtents{static_cast<int>((*items)[0]), static_cast<int>((*items)[1]), static_cast<int>((*items)[2]),
                        static_cast<int>((*items)[3])};
}

}  // namespace norvik::platform
