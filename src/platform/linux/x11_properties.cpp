/*
 * Turns Xlib replies into optional values and does the rectangle arithmetic for panels and
 * monitors. items() is the base for property reads: first_item() and reserved_areas() go through
 * it, and work_area_from_struts() then cuts the reserved rectangles out of a monitor. right_of()
 * and bottom_of() add in 64 bits, clamp to 32 and give exclusive edges. X errors aren't examined
 * here; that's left to the caller.
 */
#include "platform/linux/x11_properties.h"

#include <algorithm>
#include <limits>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace norvik::platform::x11 {
namespace {

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t right_of(const Rect& r) { return saturate(std::int64_t{r.x} + r.width); }
std::int32_t bottom_of(const Rect& r) { return saturate(std::int64_t{r.y} + r.height); }

// Rectangles that are apart or just touch come out with a width or height of 0, not a negative
// one: 0 to 100 against 100 to 200 gives left 100, right 100.
Rect intersection(const Rect& a, const Rect& b) {
    const std::int32_t left = std::max(a.x, b.x);
    const std::int32_t top = std::max(a.y, b.y);
    const std::int32_t right = std::min(right_of(a), right_of(b));
    const std::int32_t bottom = std::min(bottom_of(a), bottom_of(b));
    return {left, top, std::max(0, saturate(std::int64_t{right} - left)),
            std::max(0, saturate(std::int64_t{bottom} - top))};
}

Atom atom(Display* dpy, std::string_view name) {
    // Xlib needs a terminated string, which a string_view doesn't promise.
    const std::string text(name);
    return XInternAtom(dpy, text.c_str(), False);
}

std::optional<std::vector<unsigned long>> items(Display* dpy, Window w, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The 1024 counts 32-bit units, so at most 1024 items are read.
    const int status = XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actual_type, &actual_format,
                                          &count, &after, &data);
    // A property of another type still returns Success, but with its real type and no items; a
    // missing one has type None.
    if (status != Success || actual_type != type || actual_format != 32 || !data) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Xlib hands 32-bit items as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(static_cast<void*>(data));
    std::vector<unsigned long> out(values, values + count);
    XFree(data);
    return out;
}

std::optional<unsigned long> first_item(Display* dpy, Window w, Atom property, Atom type) {
    auto all = items(dpy, w, property, type);
    // A property can exist with no items, and front() on an empty vector is undefined.
    if (!all || all->empty()) return std::nullopt;
    return all->front();
}

std::optional<Rect> client_rect(Display* dpy, Window w) {
    Window root = None, child = None;
    int gx = 0, gy = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, w, &root, &gx, &gy, &width, &height, &border, &depth)) return std::nullopt;
    int x = 0, y = 0;
    // XGetGeometry gives a position relative to the parent, which may be the window manager's
    // frame, so the inside's origin is translated to the root instead.
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
    return Rect{x, y, saturate(width), saturate(height)};
}

std::vector<Rect> reserved_areas(Display* dpy, std::int32_t screen_width, std::int32_t screen_height) {
    std::vector<Rect> out;
    const Window root = DefaultRootWindow(dpy);
    const auto clients = items(dpy, root, atom(dpy, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (!clients) return out;
    const Atom partial = atom(dpy, "_NET_WM_STRUT_PARTIAL");
    const Atom simple = atom(dpy, "_NET_WM_STRUT");
    for (const unsigned long w : *clients) {
        auto strut = items(dpy, w, partial, XA_CARDINAL);
        // Twelve items: the widths at left, right, top and bottom, then a start and an end along
        // each of these edges.
        if (!strut || strut->size() < 12) {
            auto plain = items(dpy, w, simple, XA_CARDINAL);
            if (!plain || plain->size() < 4) continue;
            // The old form reserves the whole length of its edge.
            const auto sw = static_cast<unsigned long>(std::max(screen_width, 1) - 1);
            // The ends are inclusive: a height of 1080 gives 1079.
            const auto sh = static_cast<unsigned long>(std::max(screen_height, 1) - 1);
            strut = std::vector<unsigned long>{(*plain)[0], (*plain)[1], (*plain)[2], (*plain)[3], 0, sh, 0, sh,
                                               0,           sw,          0,           sw};
        }
        const auto& s = *strut;
        // Both ends count: 0 to 1919 makes 1920.
        auto len = [](unsigned long a, unsigned long b) { return saturate(std::int64_t(b) - std::int64_t(a) + 1); };
        if (s[0] > 0) out.push_back({0, saturate(s[4]), saturate(s[0]), len(s[4], s[5])});
        // Measured from the far edge: 40 pixels on a 1920 screen start at 1880.
        if (s[1] > 0) out.push_back({saturate(screen_width - std::int64_t(s[1])), saturate(s[6]), saturate(s[1]),
                                     len(s[6], s[7])});
        if (s[2] > 0) out.push_back({saturate(s[8]), 0, len(s[8], s[9]), saturate(s[2])});
        if (s[3] > 0) out.push_back({saturate(s[10]), saturate(screen_height - std::int64_t(s[3])), len(s[10], s[11]),
                                     saturate(s[3])});
    }
    return out;
}

Rect work_area_from_struts(const Rect& monitor, const std::vector<Rect>& reserved) {
    std::int32_t left = monitor.x, top = monitor.y, right = right_of(monitor), bottom = bottom_of(monitor);
    for (const Rect& r : reserved) {
        const Rect cut = intersection(monitor, r);
        if (cut.width <= 0 || cut.height <= 0) continue;
        // A reserved area spans the monitor along one edge: it cuts that edge.
        const bool full_height = cut.y <= monitor.y && bottom_of(cut) >= bottom_of(monitor);
        const bool full_width = cut.x <= monitor.x && right_of(cut) >= right_of(monitor);
        // The full-span tests come first because a side panel also touches the top edge and would
        // otherwise cut the height. max and min keep the deepest of several panels on one edge.
        if (full_height && cut.x <= monitor.x) left = std::max(left, right_of(cut));
        else if (full_height && right_of(cut) >= right_of(monitor)) right = std::min(right, cut.x);
        else if (full_width && cut.y <= monitor.y) top = std::max(top, bottom_of(cut));
        else if (full_width && bottom_of(cut) >= bottom_of(monitor)) bottom = std::min(bottom, cut.y);
        else if (cut.y <= monitor.y) top = std::max(top, bottom_of(cut));          // a short top panel
        else if (bottom_of(cut) >= bottom_of(monitor)) bottom = std::min(bottom, cut.y);  // a short dock
    }
    // Cuts from opposite sides may cross; the size is then 0.
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

}  // namespace norvik::platform::x11
