// The desktop queries on X11 with the EWMH conventions, on a display
// connection of their own that only reads. Monitors come from the toolkit's
// snapshot when there is one.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include "core/log.h"
#include "platform/linux/loggers.h"
#include "platform/desktop.h"
#include "platform/linux/x11_properties.h"

namespace norvik::platform {

// The text also serves as a comparison key in fullscreen_app_active, so a field dropped here would
// hide its changes from the log.
std::string to_string(const Rect& r) {
    return "Rect { x: " + std::to_string(r.x) + ", y: " + std::to_string(r.y) + ", width: " + std::to_string(r.width) +
           ", height: " + std::to_string(r.height) + " }";
}

namespace {


std::atomic<bool> g_idle_warned{false};

void warn_idle_once(std::string_view why) {
    if (!g_idle_warned.exchange(true)) windows_log()->warn("inattività dell'utente non leggibile: {}", why);
}

// Edges may coincide: a window at 0,0 of 1920x1080 covers a work area at 0,27 of 1920x1053, both
// ending at 1920 and 1080.
bool covers(const Rect& outer_candidate, const Rect& area) {
    return outer_candidate.x <= area.x && outer_candidate.y <= area.y &&
           x11::right_of(outer_candidate) >= x11::right_of(area) &&
           x11::bottom_of(outer_candidate) >= x11::bottom_of(area);
}

// The monitor nearest to a point (0 when inside), the first on a tie.
const MonitorAreas* nearest(const std::vector<MonitorAreas>& monitors, std::int64_t px, std::int64_t py) {
    const MonitorAreas* best = nullptr;
    std::int64_t best_d = 0;
    for (const auto& m : monitors) {
        // The right edge is exclusive: for a monitor at 0 and 1920 wide, px 1919 gives 0, px 1920
        // gives 1 and px -5 gives 5.
        const std::int64_t dx = px < m.monitor.x ? m.monitor.x - px
                                : px >= x11::right_of(m.monitor) ? px - x11::right_of(m.monitor) + 1 : 0;
        const std::int64_t dy = py < m.monitor.y ? m.monitor.y - py
                                : py >= x11::bottom_of(m.monitor) ? py - x11::bottom_of(m.monitor) + 1 : 0;
        const std::int64_t d = dx * dx + dy * dy;
        if (!best || d < best_d) {
            best = &m;
            best_d = d;
        }
    }
    return best;
}

// Public queries take mutex_ around their own use of the connection, and the private helpers
// expect it held, except pointer(), which takes it itself. The mutex isn't recursive, so a method
// that holds it must not call monitors(), pointer() or another public query.
class X11Desktop final : public Desktop {
public:
    // Takes ownership of dpy, which must not be null: the root window is read from it at once and
    // the destructor closes it.
    X11Desktop(Display* dpy, std::shared_ptr<MonitorSnapshot> monitors)
        : dpy_(dpy), root_(DefaultRootWindow(dpy)), snapshot_(std::move(monitors)), own_pid_(::getpid()) {
        // An atom keeps its number for the server's lifetime, so the names are looked up once
        // here, not in each query.
        a_.active = x11::atom(dpy_, "_NET_ACTIVE_WINDOW");
        a_.pid = x11::atom(dpy_, "_NET_WM_PID");
        a_.type = x11::atom(dpy_, "_NET_WM_WINDOW_TYPE");
        a_.type_desktop = x11::atom(dpy_, "_NET_WM_WINDOW_TYPE_DESKTOP");
        a_.type_dock = x11::atom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK");
        a_.state = x11::atom(dpy_, "_NET_WM_STATE");
        a_.hidden = x11::atom(dpy_, "_NET_WM_STATE_HIDDEN");
        a_.max_vert = x11::atom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT");
        a_.max_horz = x11::atom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ");
        a_.fullscreen = x11::atom(dpy_, "_NET_WM_STATE_FULLSCREEN");
        a_.desktop = x11::atom(dpy_, "_NET_WM_DESKTOP");
        a_.current_desktop = x11::atom(dpy_, "_NET_CURRENT_DESKTOP");
        a_.frame = x11::atom(dpy_, "_NET_FRAME_EXTENTS");
        a_.gtk_frame = x11::atom(dpy_, "_GTK_FRAME_EXTENTS");
        a_.workarea = x11::atom(dpy_, "_NET_WORKAREA");
        int event_base = 0, error_base = 0;
        has_screensaver_ = XScreenSaverQueryExtension(dpy_, &event_base, &error_base);
        // owner_pid asks for process ids through XRes, which knows them from version 1.2: a server
        // with 1.1 fails the test, 1.2 and 2.0 pass.
        int major = 1, minor = 2;
        has_xres_ = XResQueryExtension(dpy_, &event_base, &error_base) &&
                    XResQueryVersion(dpy_, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }

    ~X11Desktop() override {
        x11::close_own_display(dpy_);
    }

    std::vector<MonitorAreas> monitors() override {
        if (snapshot_) return snapshot_->read();
        std::lock_guard lock(mutex_);
        return screen_as_monitor();
    }

    std::optional<UserWindow> foreground_window() override {
        // Before the lock, because monitors() may take mutex_ itself and would then hang this
        // thread.
        const auto monitors_now = monitors();
        std::lock_guard lock(mutex_);
        const auto active = x11::first_item(dpy_, root_, a_.active, XA_WINDOW);
        if (!active || *active == None) return std::nullopt;
        return user_window(static_cast<Window>(*active), monitors_now);
    }

    std::optional<UserWindow> window_by_id(WindowId id) override {
        // user_window puts a nonzero pid in the upper half of an id, so a zero there matches no
        // window.
        if ((id >> 32) == 0) return std::nullopt;
        const auto monitors_now = monitors();
        std::lock_guard lock(mutex_);
        auto w = user_window(static_cast<Window>(id & 0xffffffffu), monitors_now);
        // The X server can give a closed window's number to a new one. The pid in the upper half
        // must therefore still match, or the id belongs to a window of another process.
        if (!w || w->id != id) return std::nullopt;
        return w;
    }

    bool fullscreen_app_active() override {
        // Done before fullscreen_mutex_ is taken, so the two mutexes are not held together.
        const auto front = foreground_window();
        std::optional<std::string> found;
        if (front && front->fullscreen) {
            found = "finestra in primo piano " + std::to_string(front->id) + " (" + to_string(front->rect) + ")";
        }
        std::lock_guard lock(fullscreen_mutex_);
        // The slot holds the text last logged, so repeated calls stay quiet. Another window or a
        // changed rectangle gives another text and one more line.
        if (found && found != fullscreen_slot_) {
            windows_log()->info("schermo intero rilevato: {}", *found);
            fullscreen_slot_ = found;
        } else if (!found && fullscreen_slot_) {
            windows_log()->info("schermo intero finito");
            fullscreen_slot_.reset();
        }
        return found.has_value();
    }

    std::optional<std::uint64_t> user_idle_secs() override {
        std::lock_guard lock(mutex_);
        if (!has_screensaver_) {
            warn_idle_once("il server grafico non ha l'estensione MIT-SCREEN-SAVER");
            return std::nullopt;
        }
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info) {
            warn_idle_once("memoria esaurita");
            return std::nullopt;
        }
        x11::last_error() = 0;
        const Status ok = XScreenSaverQueryInfo(dpy_, root_, info);
        const unsigned long idle_ms = info->idle;
        XFree(info);
        if (!ok || x11::last_error()) {
            warn_idle_once("XScreenSaverQueryInfo non riuscita");
            return std::nullopt;
        }
        return idle_ms / 1000;
    }

    std::optional<ScreenPoint> cursor_position() override {
        auto p = pointer();
        if (!p) return std::nullopt;
        return ScreenPoint{p->x, p->y};
    }

    bool primary_button_down() override {
        // The pointer mapping already turns a swapped physical button into
        // logical button 1, the primary one.
        auto p = pointer();
        return p && (p->mask & Button1Mask) != 0;
    }

    std::optional<Rect> own_window_rect(std::uint64_t native_window) override {
        std::lock_guard lock(mutex_);
        x11::last_error() = 0;
        auto r = x11::client_rect(dpy_, static_cast<Window>(native_window));
        if (x11::last_error()) return std::nullopt;
        return r;
    }

private:
    struct Pointer {
        std::int32_t x, y;
        unsigned mask;
    };

    std::optional<Pointer> pointer() {
        std::lock_guard lock(mutex_);
        Window root_ret = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        x11::last_error() = 0;
        // XQueryPointer also returns False when the pointer is on another screen than root_.
        if (!XQueryPointer(dpy_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask) || x11::last_error()) {
            return std::nullopt;
        }
        return Pointer{rx, ry, mask};
    }

    std::vector<MonitorAreas> screen_as_monitor() {
        const int screen = DefaultScreen(dpy_);
        const Rect whole{0, 0, DisplayWidth(dpy_, screen), DisplayHeight(dpy_, screen)};
        Rect work = x11::work_area_from_struts(
            whole, x11::reserved_areas(dpy_, whole.width, whole.height));
        return {MonitorAreas{whole, work, 1.0}};
    }

    // The window's own _NET_WM_PID goes first. Without it the server is asked which process is
    // behind the connection that made the window, if XRes allows.
    std::optional<std::uint32_t> owner_pid(Window w) {
        if (auto pid = x11::first_item(dpy_, w, a_.pid, XA_CARDINAL)) return static_cast<std::uint32_t>(*pid);
        if (!has_xres_) return std::nullopt;
        XResClientIdSpec client{w, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (XResQueryClientIds(dpy_, 1, &client, &count, &values) != Success) return std::nullopt;
        std::optional<std::uint32_t> pid;
        for (long i = 0; i < count; ++i) {
            // An entry that holds no pid gives -1 and is skipped.
            const pid_t p = XResGetClientPid(&values[i]);
            if (p > 0) pid = static_cast<std::uint32_t>(p);
        }
        XResClientIdsDestroy(count, values);
        return pid;
    }

    // A window the pet may use, or nothing.
    std::optional<UserWindow> user_window(Window w, const std::vector<MonitorAreas>& monitors_now) {
        // Cleared once here, so the check after client_rect also sees an error from the property
        // reads in between, as when the window closes halfway.
        x11::last_error() = 0;
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy_, w, &attrs) || x11::last_error() || attrs.map_state != IsViewable) {
            return std::nullopt;
        }
        if (auto types = x11::items(dpy_, w, a_.type, XA_ATOM)) {
            for (auto t : *types) {
                if (t == a_.type_desktop || t == a_.type_dock) return std::nullopt;
            }
        }
        const auto pid = owner_pid(w);
        // The pid is half of the id, so a window without one can't be named; the program's own
        // windows are left out as well.
        if (!pid || *pid == 0 || static_cast<pid_t>(*pid) == own_pid_) return std::nullopt;
        bool max_v = false, max_h = false, full = false;
        if (auto states = x11::items(dpy_, w, a_.state, XA_ATOM)) {
            for (auto s : *states) {
                if (s == a_.hidden) return std::nullopt;
                // Each direction has a state of its own, and one alone doesn't make the window
                // maximized by state.
                max_v = max_v || s == a_.max_vert;
                max_h = max_h || s == a_.max_horz;
                full = full || s == a_.fullscreen;
            }
        }
        // On another virtual desktop: as good as cloaked.
        if (auto desk = x11::first_item(dpy_, w, a_.desktop, XA_CARDINAL); desk && *desk != 0xffffffffUL) {
            // A window is refused here only when both numbers are known and differ.
            const auto current = x11::first_item(dpy_, root_, a_.current_desktop, XA_CARDINAL);
            if (current && *current != *desk) return std::nullopt;
        }
        auto client = x11::client_rect(dpy_, w);
        if (!client || x11::last_error()) return std::nullopt;
        // The visible frame: the window manager's frame around the client,
        // without the shadow a client-side decorated window draws itself.
        const auto net = x11::items(dpy_, w, a_.frame, XA_CARDINAL);
        const auto gtk = x11::items(dpy_, w, a_.gtk_frame, XA_CARDINAL);
        // Both properties list left, right, top, bottom; a missing or short one counts as 0.
        auto extent = [](const std::optional<std::vector<unsigned long>>& v, std::size_t i) -> std::int64_t {
            return v && v->size() >= 4 ? static_cast<std::int64_t>((*v)[i]) : 0;
        };
        // A frame widens the rectangle and a shadow narrows it. A client at 100,130 of 800x600
        // with frame extents 1, 1, 30, 1 becomes 99,100 of 802x631; one 852 wide with shadows of
        // 26 on both sides becomes 800 wide and starts 26 further right.
        const std::int64_t left = extent(net, 0) - extent(gtk, 0), right = extent(net, 1) - extent(gtk, 1);
        const std::int64_t top = extent(net, 2) - extent(gtk, 2), bottom = extent(net, 3) - extent(gtk, 3);
        auto sat = [](std::int64_t v) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        // The sums are made in 64 bits and clamped, because the extents come from properties that
        // other programs write.
        Rect r{sat(client->x - left), sat(client->y - top), sat(client->width + left + right),
               sat(client->height + top + bottom)};
        // Shadow extents larger than the client can even make a size negative.
        if (r.width < 2 || r.height < 2) return std::nullopt;
        const bool titled = extent(net, 2) > 0;
        UserWindow out;
        // Pid in the upper 32 bits, window in the lower: pid 1 and window 0x400007 give
        // 0x100400007, the form window_by_id takes apart.
        out.id = (static_cast<std::uint64_t>(*pid) << 32) | (static_cast<std::uint64_t>(w) & 0xffffffffu);
        out.rect = r;
        // Judged by the centre: a window at x 1800 and 400 wide has it at 2000, so it belongs to a
        // monitor that starts at 1920.
        const MonitorAreas* m =
            nearest(monitors_now, std::int64_t{r.x} + r.width / 2, std::int64_t{r.y} + r.height / 2);
        const bool maximized_state = max_v && max_h;
        out.maximized = maximized_state || (m && covers(r, m->work));
        // Without the state, a window must cover the whole monitor with neither title bar nor both
        // maximized states. Where no panel reserves space, the work area equals the monitor and an
        // ordinary maximized window would otherwise pass for full screen. With no monitor known
        // the answer is false.
        out.fullscreen = m && (full || (covers(r, m->monitor) && !maximized_state && !titled));
        return out;
    }

    struct Atoms {
        Atom active, pid, type, type_desktop, type_dock, state, hidden, max_vert, max_horz, fullscreen, desktop,
            current_desktop, frame, gtk_frame, workarea;
    };

    Display* dpy_;
    Window root_;
    std::shared_ptr<MonitorSnapshot> snapshot_;
    pid_t own_pid_;
    Atoms a_{};
    bool has_screensaver_ = false;
    bool has_xres_ = false;
    std::mutex mutex_;  // one question at a time on the connection
    std::mutex fullscreen_mutex_;
    std::optional<std::string> fullscreen_slot_;
};

}  // namespace

std::unique_ptr<Desktop> open_desktop(std::shared_ptr<MonitorSnapshot> monitors) {
    Display* dpy = x11::open_own_display();
    if (!dpy) return nullptr;
    return std::make_unique<X11Desktop>(dpy, std::move(monitors));
}

}  // namespace norvik::platform
