#pragma once
// A program started for a desktop benchmark: spawned with its output thrown
// away, its windows told apart by the process id they carry, and ended with
// SIGTERM as a session ends it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <X11/Xlib.h>

namespace norvik::bench {

// The started process, or -1.
pid_t start_quiet(const std::vector<std::string>& argv);
// SIGTERM, then SIGKILL when it has not ended within a minute.
void stop_politely(pid_t pid);
// The _NET_WM_PID a window carries.
std::optional<long> window_pid(Display* dpy, Window w, Atom net_wm_pid);

struct ShownWindow {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
};
// The first viewable window of `pid` below `under` whose size `fits`.
std::optional<ShownWindow> find_shown_window(Display* dpy, Window under, long pid, Atom net_wm_pid,
                                             const std::function<bool(int width, int height)>& fits);

}  // namespace norvik::bench
