/*
 * Starts a program with its output discarded, finds its visible window in the X11 tree by process
 * id, and ends it. The pid from start_quiet ties the steps together: find_shown_window compares it
 * with what window_pid reads from a window, and stop_politely signals and reaps it.
 */
#include "desktop_program.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

extern char** environ;

namespace norvik::bench {

pid_t start_quiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program.
    if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Pass a started child only: given start_quiet's -1, kill would signal every process this user may
// signal.
void stop_politely(pid_t pid) {
    using namespace std::chrono_literals;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Polling without blocking lets the deadline hold, and a match also reaps the child.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::optional<long> window_pid(Display* dpy, Window w, Atom net_wm_pid) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        !data) {
        return std::nullopt;
    }
    std::optional<long> pid;
    // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits.
    if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

std::optional<ShownWindow> find_shown_window(Display* dpy, Window under, long pid, Atom net_wm_pid,
                                             const std::function<bool(int width, int height)>& fits) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<ShownWindow> found;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        // A window without the property gives an empty optional, which equals no pid. A window
        // that fails any test still has its children searched, depth first.
        if (window_pid(dpy, children[i], net_wm_pid) == pid && XGetWindowAttributes(dpy, children[i], &a) &&
            a.map_state == IsViewable && fits(a.width, a.height)) {
            Window child = 0;
            int x = 0, y = 0;
            // The attributes give a position relative to the parent, which may be a window
            // manager's frame, so the corner is translated to the root.
            XTranslateCoordinates(dpy, children[i], root, 0, 0, &x, &y, &child);
            found = ShownWindow{children[i], x, y, a.width, a.height};
        } else {
            found = find_shown_window(dpy, children[i], pid, net_wm_pid, fits);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace norvik::bench
