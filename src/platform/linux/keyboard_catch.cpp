// The catch on X11: an active keyboard grab on the root window, in
// synchronous keyboard mode, made on a connection of its own and let go by a
// thread of its own (see x11_keyboard_hold.h). Letting go of the grab lets
// the keys the server held go on, in order, to the window with the focus.
#include <poll.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/keyboard_catch.h"
#include "platform/linux/x11_keyboard_hold.h"
#include "platform/linux/x11_properties.h"
#include "platform/named_thread.h"

namespace norvik::platform {

std::expected<std::unique_ptr<KeyboardCatch>, std::string> catch_keyboard(std::chrono::milliseconds longest) {
    Display* dpy = x11::open_own_display();
    if (!dpy) return std::unexpected(std::string("not an X11 display"));
    // Pointer events go on as usual: a click may still give the focus to
    // another window, which ends the catch.
    if (XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeSync, CurrentTime) != GrabSuccess) {
        x11::close_own_display(dpy);
        return std::unexpected(std::string("the keyboard is held by another program"));
    }
    auto share = std::make_shared<x11::HoldShare>();
    auto keep = [dpy, watch = x11::HoldWatch(dpy, share, longest)]() mutable {
        while (!watch.due()) {
            pollfd wake{watch.wake_fd(), POLLIN, 0};
            poll(&wake, 1, watch.wait_ms());
        }
        XUngrabKeyboard(dpy, CurrentTime);
        x11::close_own_display(dpy);
        watch.ended();
    };
    if (auto started = start_detached_thread("norvik-keys", std::move(keep)); !started) {
        XUngrabKeyboard(dpy, CurrentTime);
        x11::close_own_display(dpy);
        return std::unexpected("no thread to keep the keyboard: " + started.error().message());
    }
    return std::make_unique<x11::HeldKeys>(std::move(share));
}

bool has_keyboard_focus(std::uint64_t window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || window == 0) return false;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // The focus may sit on a window inside the one asked about.
    gdk_x11_display_error_trap_push(display);
    while (focus != window && focus > PointerRoot) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        focus = parent == root ? 0 : parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return focus == window;
}

}  // namespace norvik::platform
