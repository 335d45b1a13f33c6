#include "platform/window_move.h"

#include <gdk/gdkx.h>

#include "platform/linux/x11_properties.h"

namespace norvik::platform {
namespace {

// The window manager's end of a move or resize begun on request.
constexpr long kMoveResizeCancel = 11;
// The request comes from an application.
constexpr long kFromApplication = 1;

}  // namespace

void cancel_window_move(unsigned long window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    Display* dpy = gdk_x11_display_get_xdisplay(display);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = x11::atom(dpy, "_NET_WM_MOVERESIZE");
    request.xclient.format = 32;
    request.xclient.data.l[2] = kMoveResizeCancel;
    request.xclient.data.l[4] = kFromApplication;
    gdk_x11_display_error_trap_push(display);
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(dpy);
    gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace norvik::platform
