// The virtual desktops of an EWMH window manager (_NET_CURRENT_DESKTOP,
// _NET_WM_DESKTOP) on a display connection of their own.
#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_properties.h"
#include "platform/virtual_desktops.h"

namespace norvik::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kMoveWait = 500ms;
constexpr auto kMovePoll = 10ms;

class X11VirtualDesktops final : public VirtualDesktops {
public:
    explicit X11VirtualDesktops(Display* dpy)
        : dpy_(dpy), root_(DefaultRootWindow(dpy)), current_(x11::atom(dpy, "_NET_CURRENT_DESKTOP")),
          desktop_(x11::atom(dpy, "_NET_WM_DESKTOP")) {}
    ~X11VirtualDesktops() override { x11::close_own_display(dpy_); }

    std::expected<std::uint32_t, std::string> current_desktop() override {
        x11::last_error() = 0;
        const auto d = x11::first_item(dpy_, root_, current_, XA_CARDINAL);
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
            if (!now) return std::unexpected(now.error());
            // A window the program keeps on every desktop is on that one too.
            if (*now == desktop || *now == kAllDesktops) return {};
            std::this_thread::sleep_for(kMovePoll);
        }
        return std::unexpected(std::string("il gestore delle finestre non ha spostato la finestra"));
    }

private:
    Display* dpy_;
    Window root_;
    Atom current_;
    Atom desktop_;
};

}  // namespace

std::expected<std::unique_ptr<VirtualDesktops>, std::string> open_virtual_desktops() {
    Display* dpy = x11::open_own_display();
    if (!dpy) return std::unexpected(std::string("nessun display X"));
    auto desktops = std::make_unique<X11VirtualDesktops>(dpy);
    if (auto current = desktops->current_desktop(); !current) return std::unexpected(current.error());
    return desktops;
}

}  // namespace norvik::platform
