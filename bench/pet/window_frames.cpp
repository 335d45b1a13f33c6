// The frames a window draws over a span, counted by the X server: each
// update of the window's picture is one damage report (the count is reset
// after each), so a window that draws nothing counts 0 whatever its program
// does inside.
//
//   DISPLAY=:77 build/bench/pet/pet_window_frames <window id> <seconds>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/select.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "use: pet_window_frames <window id> <seconds>\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "pet_window_frames: no display\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double seconds = std::atof(argv[2]);
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(dpy, &event_base, &error_base)) {
        std::fprintf(stderr, "pet_window_frames: the X server has no damage extension\n");
        return 2;
    }
    const Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
    XSync(dpy, False);
    long frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == event_base + XDamageNotify) {
                ++frames;
                XDamageSubtract(dpy, damage, None, None);
            }
        }
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(dpy), &fds);
        select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
    }
    std::printf("%ld\n", frames);
    XCloseDisplay(dpy);
    return 0;
}
