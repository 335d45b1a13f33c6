/*
 * Drives and reads other programs' windows over a connection of the tests' own. Changes go out as
 * client messages to the root window, where the window manager picks them up, so their effect
 * comes later and has to be waited for; reads ask the X server directly for properties, geometry
 * and shape. A test starts a window with x_window, gets its id from find and hands that id to the
 * other methods. These use the connection without testing it, so open() has to be true first.
 */
#include "platform/x_test_display.h"

#include <cstdlib>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "support/child_process.h"
#include "support/test_env.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

Display* D(void* p) { return static_cast<Display*>(p); }
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The event names the window it is about but is sent to the root with the masks a window manager
// listens on. Data items 3 and 4 stay zero from the initialiser. The flush pushes the request out
// of Xlib's buffer, without waiting for the window manager to act.
void client_message(Display* d, Window w, const char* type, long a, long b, long c) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom(d, type);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a;
    ev.xclient.data.l[1] = b;
    ev.xclient.data.l[2] = c;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
}

// Xlib's default handler ends the program on an error such as a window that has just gone. With
// this one the failing call simply returns its failure value, which the readers turn into "none"
// or false.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XTestDisplay::XTestDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (name) dpy_ = XOpenDisplay(name);
    // Applies to the whole process and its other X connections, not only to this one.
    XSetErrorHandler(ignore_errors);
}

XTestDisplay::~XTestDisplay() {
    if (dpy_) XCloseDisplay(D(dpy_));
}

// Polls the window manager's list of managed windows every 20 ms until one has exactly this title
// or 10 s are over. A window that is mapped but not yet managed is not in the list, so a found id
// is ready for requests to the window manager.
std::optional<unsigned long> XTestDisplay::find(const std::string& title) {
    Display* d = D(dpy_);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), atom(d, "_NET_CLIENT_LIST"), 0, 4096, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success && data) {
            const auto* ids = reinterpret_cast<const unsigned long*>(static_cast<void*>(data));
            for (unsigned long i = 0; i < count; ++i) {
                char* name = nullptr;
                if (XFetchName(d, ids[i], &name) && name) {
                    const bool same = title == name;
                    XFree(name);
                    if (same) {
                        // ids points into the property data, so the id is copied before that data
                        // is freed.
                        const unsigned long found = ids[i];
                        XFree(data);
                        return found;
                    }
                }
            }
            XFree(data);
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

void XTestDisplay::move(unsigned long w, int x, int y) {
    // As a pager would: through the window manager.
    XEvent ev{};
    Display* d = D(dpy_);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom(d, "_NET_MOVERESIZE_WINDOW");
    ev.xclient.format = 32;
    // Bits 8 and 9 mark x and y as given, the 2 at bit 12 names a pager as the source, and the low
    // 1 is the gravity. The bits for width and height stay clear, so the size is left alone.
    ev.xclient.data.l[0] = (1 << 8) | (1 << 9) | (2 << 12) | 1;  // x and y, from a pager, gravity NW
    ev.xclient.data.l[1] = x;
    ev.xclient.data.l[2] = y;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
}

// The 2 says the request comes from a pager, which window managers tend to obey where they might
// refuse an application asking for itself.
void XTestDisplay::activate(unsigned long w) { client_message(D(dpy_), w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0); }

// Here the time comes first and the source second, the reverse of the activation message.
void XTestDisplay::close(unsigned long w) { client_message(D(dpy_), w, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0); }

void XTestDisplay::set_fullscreen(unsigned long w, bool on) {
    // As the first item, 1 asks for the state to be added and 0 for it to be removed.
    client_message(D(dpy_), w, "_NET_WM_STATE", on ? 1 : 0,
                   static_cast<long>(atom(D(dpy_), "_NET_WM_STATE_FULLSCREEN")), 2);
}

void XTestDisplay::switch_desktop(int n) {
    client_message(D(dpy_), DefaultRootWindow(D(dpy_)), "_NET_CURRENT_DESKTOP", n, CurrentTime, 0);
}

namespace {

// The 32-bit items of a window's property.
std::vector<unsigned long> items(Display* d, Window w, const char* property, Atom type) {
    Atom got = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // Reads at most 64 items. A missing property, another type or a format other than 32 gives an
    // empty list, so callers need only look at the size.
    if (XGetWindowProperty(d, w, atom(d, property), 0, 64, False, type, &got, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as an array of long, which is 64 bits wide on 64-bit Linux;
        // reading them as 32-bit integers would take each item apart.
        const auto* values = reinterpret_cast<const unsigned long*>(static_cast<void*>(data));
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

int XTestDisplay::current_desktop() {
    const auto v = items(D(dpy_), DefaultRootWindow(D(dpy_)), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    // -1 stands for a root window without a usable value.
    return v.size() == 1 ? static_cast<int>(v[0]) : -1;
}

std::optional<unsigned long> XTestDisplay::window_desktop(unsigned long w) {
    const auto v = items(D(dpy_), w, "_NET_WM_DESKTOP", XA_CARDINAL);
    if (v.size() != 1) return std::nullopt;
    // A 32-bit item can arrive sign-extended in a 64-bit long. The mask turns 0xFFFFFFFFFFFFFFFF
    // back into 0xFFFFFFFF, the value for "every desktop".
    return v[0] & 0xFFFFFFFFul;
}

bool XTestDisplay::has_state(unsigned long w, const std::string& state) {
    const auto v = items(D(dpy_), w, "_NET_WM_STATE", XA_ATOM);
    const Atom wanted = atom(D(dpy_), state.c_str());
    for (const auto a : v) {
        if (a == wanted) return true;
    }
    return false;
}

std::optional<platform::Rect> XTestDisplay::rect(unsigned long w) {
    Display* d = D(dpy_);
    Window root = None, child = None;
    int gx = 0, gy = 0, x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, w, &root, &gx, &gy, &width, &height, &border, &depth)) return std::nullopt;
    // The position from XGetGeometry is relative to the parent, which may be the window manager's
    // frame, so the window's origin is translated to root coordinates instead.
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
    return platform::Rect{x, y, static_cast<int>(width), static_cast<int>(height)};
}

bool XTestDisplay::viewable(unsigned long w) {
    XWindowAttributes a{};
    // IsViewable also needs every ancestor to be mapped, so a window inside an unmapped frame
    // counts as not viewable.
    return XGetWindowAttributes(D(dpy_), w, &a) && a.map_state == IsViewable;
}

std::optional<std::vector<platform::Rect>> shown_parts(Display* d, unsigned long w) {
    Bool bounding = False, clip = False;
    int bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    // Without a bounding shape the whole window shows, which is "none" and differs from an empty
    // list: that is a shape with no parts left.
    if (!XShapeQueryExtents(d, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) || !bounding) {
        return std::nullopt;
    }
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
    std::vector<platform::Rect> parts;
    for (int i = 0; i < count; ++i) parts.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return parts;
}

std::optional<std::vector<platform::Rect>> XTestDisplay::shown_parts(unsigned long w) {
    // The qualification is needed: inside the class the plain name finds this member and hides the
    // free function.
    return test::shown_parts(D(dpy_), w);
}

void XTestDisplay::sync() { XSync(D(dpy_), False); }

bool focus_within(Display* d, unsigned long window) {
    const auto before = XSetErrorHandler(ignore_errors);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Climbs from the focused window towards the root. Values up to PointerRoot mean no particular
    // window has the focus, so they end the climb, as does reaching the root.
    while (focus != window && focus > PointerRoot) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &n)) {
            focus = 0;
            break;
        }
        if (children) XFree(children);
        focus = parent == root ? 0 : parent;
    }
    // Every error of these requests has come back before the handler goes.
    XSync(d, False);
    XSetErrorHandler(before);
    return focus == window;
}

std::unique_ptr<ChildProcess> x_window(const std::string& title, int x, int y, int w, int h,
                                       const std::vector<std::string>& extra) {
    // The order has to match the positions x_window.cpp reads: title, x, y, width, height, then
    // the options.
    std::vector<std::string> argv{required_env("NORVIK_X_WINDOW"), title, std::to_string(x), std::to_string(y),
                                  std::to_string(w), std::to_string(h)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv);
}

}  // namespace norvik::test
