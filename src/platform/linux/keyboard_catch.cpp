// The catch on X11: an active keyboard grab on the root window through the
// toolkit's own display connection, so the keys come to the program whatever
// window has the focus. They are read by a filter ahead of the toolkit's
// own event handling and left to it afterwards (the global shortcut's
// filter on the root window must still see its key's release). Once the
// grab is let go, a message the program sends itself marks the end: every
// key the display sent under the grab arrives before it.
#include <utility>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/keyboard_catch.h"

namespace norvik::platform {
namespace {

class X11KeyboardCatch final : public KeyboardCatch {
public:
    X11KeyboardCatch(Display* dpy, Window root)
        : dpy_(dpy), root_(root), end_mark_(XInternAtom(dpy, "_NORVIK_KEYBOARD_CATCH_END", False)) {
        // The end message's own addressee: an event sent with no mask to a
        // window goes to the program that made it.
        XSetWindowAttributes none{};
        marker_ = XCreateWindow(dpy_, root_, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &none);
        gdk_window_add_filter(nullptr, filter, this);
    }
    ~X11KeyboardCatch() override {
        gdk_window_remove_filter(nullptr, filter, this);
        if (!released_) XUngrabKeyboard(dpy_, CurrentTime);
        XDestroyWindow(dpy_, marker_);
        XFlush(dpy_);
    }

    bool grab() {
        const int status = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        return status == GrabSuccess;
    }

    void release(std::function<void(std::vector<TypedKey>)> done) override {
        if (released_) return;
        released_ = true;
        done_ = std::move(done);
        XUngrabKeyboard(dpy_, CurrentTime);
        XEvent mark{};
        mark.xclient.type = ClientMessage;
        mark.xclient.window = marker_;
        mark.xclient.message_type = end_mark_;
        mark.xclient.format = 32;
        XSendEvent(dpy_, marker_, False, NoEventMask, &mark);
        XFlush(dpy_);
    }

private:
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<X11KeyboardCatch*>(self_ptr);
        const auto* ev = static_cast<XEvent*>(native);
        if ((ev->type == KeyPress || ev->type == KeyRelease) && ev->xkey.window == self->root_) {
            self->keys_.push_back({ev->type == KeyPress, ev->xkey.keycode, ev->xkey.state,
                                   static_cast<std::uint32_t>(ev->xkey.time)});
            return GDK_FILTER_CONTINUE;
        }
        if (ev->type != ClientMessage || ev->xclient.window != self->marker_ ||
            ev->xclient.message_type != self->end_mark_) {
            return GDK_FILTER_CONTINUE;
        }
        gdk_window_remove_filter(nullptr, filter, self);
        // `done` may end the catch itself: nothing of it is used after.
        auto done = std::exchange(self->done_, nullptr);
        auto keys = std::exchange(self->keys_, {});
        if (done) done(std::move(keys));
        return GDK_FILTER_REMOVE;
    }

    Display* dpy_;
    Window root_;
    Atom end_mark_;
    Window marker_ = 0;
    bool released_ = false;
    std::vector<TypedKey> keys_;
    std::function<void(std::vector<TypedKey>)> done_;
};

}  // namespace

std::expected<std::unique_ptr<KeyboardCatch>, std::string> catch_keyboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("not an X11 display"));
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    auto made = std::make_unique<X11KeyboardCatch>(dpy, DefaultRootWindow(dpy));
    if (!made->grab()) return std::unexpected(std::string("the keyboard is held by another program"));
    return made;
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
