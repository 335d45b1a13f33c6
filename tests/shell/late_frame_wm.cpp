// A window manager of the tests' own that is slow where a busy machine makes
// a real one slow. Taking on a window, it puts the window into a new frame at
// the frame's first place (the screen's corner) and settles it there, so the
// window hears of its place in the frame, as with real window managers; it
// moves the frame to the window's
// place only once the test sends SIGUSR1, and then sends the window no word
// of the move: seen from the window, its place on the screen has not changed.
// A request that changes nothing is answered with the window's true place,
// as the conventions between clients and window managers ask.
//
// It takes on the windows already shown when it starts, as a window manager
// starting with the session does, and each window shown later. It writes
// "ready" on standard error once it manages the screen; for each window it
// writes "taking WINDOW" and waits for SIGUSR1 before it frames the window,
// then "framed WINDOW" and waits for it again before it moves the frame.
//   norvik_late_frame_wm
#include <csignal>
#include <cstdio>
#include <map>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Client {
    Window frame = 0;
    int unmaps_to_ignore = 0;
};

std::map<Window, Client> clients;

int ignore_errors(Display*, XErrorEvent*) { return 0; }

void wait_for_signal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    int sig = 0;
    sigwait(&set, &sig);
}

// The window's place on the screen and its size, sent as the window manager's
// own word (a synthetic ConfigureNotify).
void tell_place(Display* d, Window w, Window frame) {
    XWindowAttributes f{}, c{};
    if (!XGetWindowAttributes(d, frame, &f) || !XGetWindowAttributes(d, w, &c)) return;
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = f.x;
    e.xconfigure.y = f.y;
    e.xconfigure.width = c.width;
    e.xconfigure.height = c.height;
    XSendEvent(d, w, False, StructureNotifyMask, &e);
}

void manage(Display* d, Window w) {
    XWindowAttributes a{};
    if (clients.contains(w) || !XGetWindowAttributes(d, w, &a) || a.override_redirect) return;
    const bool shown = a.map_state != IsUnmapped;
    // Until the test has seen the window where it asked to be.
    std::fprintf(stderr, "taking %lu\n", w);
    wait_for_signal();
    Client& c = clients[w];
    c.frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), 0, 0, 0);
    XSelectInput(d, c.frame, SubstructureRedirectMask | SubstructureNotifyMask);
    XAddToSaveSet(d, w);
    if (shown) ++c.unmaps_to_ignore;  // the reparenting unmaps it
    // Taken in inside a border, then settled into the frame's corner: the
    // window hears of its place inside the frame (a request that changes
    // nothing would tell it nothing) while the frame is still at its first
    // place.
    XReparentWindow(d, w, c.frame, 1, 1);
    XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
    XSync(d, False);
    std::fprintf(stderr, "framed %lu\n", w);
    wait_for_signal();
    XMoveWindow(d, c.frame, a.x, a.y);
    XMapWindow(d, w);
    XMapWindow(d, c.frame);
    XSync(d, False);
}

void forget(Display* d, Window w, bool back_to_root) {
    const auto it = clients.find(w);
    if (it == clients.end()) return;
    if (back_to_root) {
        XWindowAttributes f{};
        XGetWindowAttributes(d, it->second.frame, &f);
        XReparentWindow(d, w, DefaultRootWindow(d), f.x, f.y);
        XRemoveFromSaveSet(d, w);
    }
    XDestroyWindow(d, it->second.frame);
    clients.erase(it);
}

void configure(Display* d, const XConfigureRequestEvent& r) {
    const auto it = clients.find(r.window);
    XWindowChanges changes{};
    changes.x = r.x;
    changes.y = r.y;
    changes.width = r.width;
    changes.height = r.height;
    if (it == clients.end()) {
        XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask & (CWX | CWY | CWWidth | CWHeight)),
                         &changes);
        return;
    }
    const Window frame = it->second.frame;
    if (r.value_mask & (CWX | CWY)) XConfigureWindow(d, frame, r.value_mask & (CWX | CWY), &changes);
    if (r.value_mask & (CWWidth | CWHeight)) {
        const unsigned size = r.value_mask & (CWWidth | CWHeight);
        XConfigureWindow(d, frame, size, &changes);
        XConfigureWindow(d, r.window, size, &changes);
    }
    tell_place(d, r.window, frame);
}

}  // namespace

int main() {
    // The signal is taken by sigwait alone.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    std::fprintf(stderr, "ready\n");
    Window parent = 0, *children = nullptr;
    unsigned n = 0;
    Window root_again = 0;
    if (XQueryTree(d, root, &root_again, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) manage(d, children[i]);
        }
        if (children) XFree(children);
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case MapRequest: manage(d, e.xmaprequest.window); break;
            case ConfigureRequest: configure(d, e.xconfigurerequest); break;
            case UnmapNotify: {
                const auto it = clients.find(e.xunmap.window);
                if (it == clients.end()) break;
                if (it->second.unmaps_to_ignore > 0) --it->second.unmaps_to_ignore;
                else forget(d, e.xunmap.window, true);
                break;
            }
            case DestroyNotify: forget(d, e.xdestroywindow.window, false); break;
            default: break;
        }
        XFlush(d);
    }
}
