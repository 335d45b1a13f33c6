// On X11: the children of the root window, and the one among them that
// holds the input focus.
#include "platform/window_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace norvik::platform {
namespace {

Display* toolkit_x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// The child of the root window that holds `w`, or none; a window gone while
// it is asked about holds nothing.
std::optional<std::uint64_t> root_child_holding(Display* dpy, Window w) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    std::optional<std::uint64_t> found;
    while (w > PointerRoot) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (parent == root) {
            found = w;
            break;
        }
        w = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
}

}  // namespace

std::vector<std::uint64_t> top_level_windows() {
    Display* dpy = toolkit_x_display();
    if (!dpy) return {};
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<std::uint64_t> found;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) && children) {
        found.assign(children, children + n);
    }
    if (children) XFree(children);
    return found;
}

std::optional<std::uint64_t> focused_top_level() {
    Display* dpy = toolkit_x_display();
    if (!dpy) return std::nullopt;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return root_child_holding(dpy, focus);
}

std::optional<std::uint64_t> top_level_of(std::uint64_t window) {
    Display* dpy = toolkit_x_display();
    if (!dpy || window == 0) return std::nullopt;
    return root_child_holding(dpy, static_cast<Window>(window));
}

}  // namespace norvik::platform
