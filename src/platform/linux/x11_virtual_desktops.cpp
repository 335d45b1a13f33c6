// The virtual desktops of an EWMH window manager (_NET_CURRENT_DESKTOP,
// _NET_WM_DESKTOP) on a display connection of their own.
#include <chrono>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_properties.h"
#include "platform/virtual_desktops.h"

namespace norvik::platform {
namespace {

using namespace std::chrono_literals;

// move_window looks at most about 50 times: every 10 ms for half a second.
constexpr auto kMoveWait = 500ms;
constexpr auto kMovePoll = 10ms;

// The connection and the set of watched windows have no lock here, so calls must not overlap.
// Another thread ends a wait through the stop token, whose callback touches just the eventfd.
class X11VirtualDesktops final : public VirtualDesktops {
public:
    explicit X11VirtualDesktops(Display* dpy)
        : dpy_(dpy), root_(DefaultRootWindow(dpy)), current_(x11::atom(dpy, "_NET_CURRENT_DESKTOP")),
          desktop_(x11::atom(dpy, "_NET_WM_DESKTOP")), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // Without this selection the server sends no PropertyNotify for the root, and a change of
        // the current desktop goes unseen.
        XSelectInput(dpy_, root_, PropertyChangeMask);
    }
    ~X11VirtualDesktops() override {
        if (wake_ >= 0) ::close(wake_);
        x11::close_own_display(dpy_);
    }

    std::expected<std::uint32_t, std::string> current_desktop() override {
        // What was reported before this look is answered by it: dropped, so
        // that the reports do not pile up while nobody waits for them.
        while (XPending(dpy_)) {
            XEvent stale;
            XNextEvent(dpy_, &stale);
        }
        x11::last_error() = 0;
        const auto d = x11::first_item(dpy_, root_, current_, XA_CARDINAL);
        // first_item gives nothing both for an X error and for a missing property, so the error is
        // tested first to tell them apart.
        if (x11::last_error()) return std::unexpected("X error " + std::to_string(x11::last_error()));
        if (!d) return std::unexpected(std::string("il gestore delle finestre non indica il desktop corrente"));
        return static_cast<std::uint32_t>(*d);
    }

    std::expected<std::uint32_t, std::string> window_desktop(std::uint64_t window) override {
        x11::last_error() = 0;
        const auto d = x11::first_item(dpy_, static_cast<Window>(window), desktop_, XA_CARDINAL);
        if (x11::last_error()) return std::unexpected("X error " + std::to_string(x11::last_error()));
        if (!d) return std::unexpected(std::string("la finestra non ha un desktop"));
        return static_cast<std::uint32_t>(*d);
    }

    // Moving a mapped window is the window manager's work: the request goes to the root as a
    // client message, and success is judged by reading _NET_WM_DESKTOP back.
    std::expected<void, std::string> move_window(std::uint64_t window, std::uint32_t desktop) override {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = static_cast<Window>(window);
        ev.xclient.message_type = desktop_;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(desktop);
        ev.xclient.data.l[1] = 2;  // a pager's request: the user's own wish
        x11::last_error() = 0;
        XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy_, False);
        if (x11::last_error()) return std::unexpected("X error " + std::to_string(x11::last_error()));
        const auto deadline = std::chrono::steady_clock::now() + kMoveWait;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto now = window_desktop(window);
            // A window closed during the wait ends it here with an error.
            if (!now) return std::unexpected(now.error());
            // A window the program keeps on every desktop is on that one too.
            if (*now == desktop || *now == kAllDesktops) return {};
            std::this_thread::sleep_for(kMovePoll);
        }
        return std::unexpected(std::string("il gestore delle finestre non ha spostato la finestra"));
    }

    // Returns on a change, a timeout or a stop without telling which, so the caller reads the
    // desktops again.
    void wait_for_change(std::uint64_t window, std::chrono::milliseconds most, std::stop_token stop) override {
        // A window watched for the first time may have changed before its
        // changes were reported: the caller looks at once.
        if (watched_.insert(window).second) {
            XSelectInput(dpy_, static_cast<Window>(window), PropertyChangeMask);
            // Nothing else here would send the buffered request before the return.
            XFlush(dpy_);
            return;
        }
        // Without the eventfd a stop can't cut the wait short, so one sleep lasts at most a
        // second.
        if (wake_ < 0) {
            std::this_thread::sleep_for(std::min(most, std::chrono::milliseconds(1000)));
            return;
        }
        // When the stop came already, the callback runs right here and the loop is skipped.
        std::stop_callback on_stop(stop, [this] { (void)!::eventfd_write(wake_, 1); });
        const auto deadline = std::chrono::steady_clock::now() + most;
        while (!stop.stop_requested()) {
            // Xlib may have queued events it already read from the socket, and poll wouldn't
            // report those; the queue is emptied first.
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type != PropertyNotify) continue;
                const auto& p = ev.xproperty;
                // A desktop change of another watched window ends the wait too.
                if ((p.window == root_ && p.atom == current_) || p.atom == desktop_) return;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than 1 ms left ends the wait.
            if (left.count() <= 0) return;
            pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left.count()));
        }
        // Takes the wake-up out of the counter; the descriptor is non-blocking, so an empty
        // counter doesn't hang.
        eventfd_t drained = 0;
        (void)::eventfd_read(wake_, &drained);
    }

private:
    Display* dpy_;
    Window root_;
    Atom current_;
    Atom desktop_;
    int wake_;
    std::set<std::uint64_t> watched_;
};

}  // namespace

std::expected<std::unique_ptr<VirtualDesktops>, std::string> open_virtual_desktops() {
    Display* dpy = x11::open_own_display();
    if (!dpy) return std::unexpected(std::string("nessun display X"));
    auto desktops = std::make_unique<X11VirtualDesktops>(dpy);
    // A first reading proves that the window manager reports desktops; on failure the unique_ptr
    // closes the connection.
    if (auto current = desktops->current_desktop(); !current) return std::unexpected(current.error());
    return desktops;
}

}  // namespace norvik::platform
