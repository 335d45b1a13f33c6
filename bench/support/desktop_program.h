#pragma once
// A program started for a desktop benchmark: spawned with its output thrown
// away, its windows told apart by the process id they carry, and ended with
// SIGTERM as a session ends it.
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

}  // namespace norvik::bench
