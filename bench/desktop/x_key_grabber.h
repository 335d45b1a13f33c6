#pragma once
// A connection of its own that grabs Ctrl+Alt+`key` on the root window and
// hands each press and release of it to `on_key`, on a thread of its own:
// how a small program shows a window on a global key.
#include <poll.h>

#include <functional>
#include <string>
#include <thread>

#include <X11/Xlib.h>

namespace norvik::bench {

class KeyGrabber {
public:
    using OnKey = std::function<void(Display*, const XKeyEvent&)>;
    KeyGrabber(const std::string& display, KeySym key, OnKey on_key)
        : dpy_(XOpenDisplay(display.c_str())), key_(XKeysymToKeycode(dpy_, key)), on_key_(std::move(on_key)) {
        XGrabKey(dpy_, key_, ControlMask | Mod1Mask, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
        XSync(dpy_, False);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~KeyGrabber() {
        thread_.request_stop();
        thread_.join();
        XCloseDisplay(dpy_);
    }
    KeyGrabber(const KeyGrabber&) = delete;
    KeyGrabber& operator=(const KeyGrabber&) = delete;

private:
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if ((ev.type == KeyPress || ev.type == KeyRelease) && ev.xkey.keycode == key_) on_key_(dpy_, ev.xkey);
                XFlush(dpy_);
            }
            pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&pfd, 1, 50);
        }
    }

    Display* dpy_;
    KeyCode key_;
    OnKey on_key_;
    std::jthread thread_;
};

}  // namespace norvik::bench
