// The catch on X11: an active keyboard grab on the root window, in
// synchronous keyboard mode, made and let go by the program's keyboard
// helper (see keys_helper_client.h), a process whose clock bounds it however
// the program fares. Letting go of the grab lets the keys the server held go
// on, in order, to the window with the focus.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/keyboard_catch.h"
#include "platform/linux/keys_helper_client.h"

namespace norvik::platform {

std::expected<std::unique_ptr<KeyboardCatch>, std::string> catch_keyboard(std::chrono::milliseconds longest) {
    const auto helper = keys::keys_helper();
    if (!helper) return std::unexpected(std::string("no keyboard helper"));
    return helper->hold(longest);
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
