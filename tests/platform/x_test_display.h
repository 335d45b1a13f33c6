#pragma once
// The test's own connection to the test display, to find, move, activate and
// change other programs' windows the way a person or a window manager
// would, and to read our windows back from the X server.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

// Xlib's connection, named without Xlib's header and its macros.
struct _XDisplay;

namespace norvik::test {

class ChildProcess;

// Whether `display` gives the keyboard to `window` or to a window inside it
// (the toolkit may keep it on a child of its own). The window manager may
// destroy a window while it is asked about (a frame it lets go): that is
// taken as "not that window", for the caller to ask again, rather than as
// the X error that would end the test program. Call it while no main loop
// of the process turns: Xlib's error handler is the whole process's.
bool focus_within(_XDisplay* display, unsigned long window);

// The parts of `window` the display shows (its bounding shape), in the
// window's own pixels, in the display's order; none while the whole window
// shows. Asked on `display`, which may be the toolkit's own connection.
std::optional<std::vector<platform::Rect>> shown_parts(_XDisplay* display, unsigned long window);

class XTestDisplay {
public:
    XTestDisplay();
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    bool open() const { return dpy_ != nullptr; }
    // A managed window whose title is `title` (waits for it up to 10 s).
    std::optional<unsigned long> find(const std::string& title);
    void move(unsigned long w, int x, int y);
    void activate(unsigned long w);
    // Asks the window manager to close the window, as its close button does.
    void close(unsigned long w);
    void set_fullscreen(unsigned long w, bool on);
    void switch_desktop(int n);
    int current_desktop();
    // The window's desktop as the window manager keeps it (0xFFFFFFFF: every
    // one), and whether its state holds `state` ("_NET_WM_STATE_ABOVE").
    std::optional<unsigned long> window_desktop(unsigned long w);
    bool has_state(unsigned long w, const std::string& state);
    // Outer position and inner size; none once the window is gone.
    std::optional<platform::Rect> rect(unsigned long w);
    bool viewable(unsigned long w);
    // The parts of the window the display shows (its bounding shape), in
    // the window's own pixels, in the display's order; none while the whole
    // window shows.
    std::optional<std::vector<platform::Rect>> shown_parts(unsigned long w);
    void sync();

private:
    void* dpy_ = nullptr;
};

// Starts the plain X client; the window is managed once `find` sees it.
std::unique_ptr<ChildProcess> x_window(const std::string& title, int x, int y, int w, int h,
                                       const std::vector<std::string>& extra = {});

}  // namespace norvik::test
