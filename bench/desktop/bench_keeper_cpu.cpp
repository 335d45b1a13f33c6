// The virtual-desktop keeper's CPU over 60 s with the pet shown on the
// current desktop (its steady state), beside `sleep 60` started at the same
// moment. Needs an X display with an EWMH window manager ($DISPLAY).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include "desktop/keeper/keeper.h"

extern char** environ;

namespace {

// Returns the clock's reading as seconds. Only the difference between two readings of the same
// clock is of use here.
double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main() {
    using namespace std::chrono_literals;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "nessun display\n");
        return 1;
    }
    // A shown window in the pet's place.
    const Window pet = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 120, 150, 0, 0, 0);
    XMapWindow(dpy, pet);
    // Waits until the server has handled the creation and mapping requests, so they come before
    // the keeper's start.
    XSync(dpy, False);

    norvik::desktop::KeeperEnv env;
    // The callbacks always name the same window, alone in its group, and `show_again` does
    // nothing, so the keeper is given a pet that never changes.
    env.pet_window = [pet]() -> std::optional<std::uint64_t> { return pet; };
    env.group = [pet] { return std::vector<norvik::desktop::GroupWindow>{{"wisp", pet}}; };
    env.show_again = [](const std::vector<norvik::desktop::GroupWindow>&) {};

    pid_t sleeper = 0;
    char arg0[] = "sleep";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    // Read after the X setup, which therefore stays out of the figure.
    const double start_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ);
    double keeper_cpu = 0;
    {
        norvik::desktop::DesktopKeeper keeper(std::move(env));
        int status = 0;
        // The sleeping child is also the timer: this thread blocks here for its 60 s and uses next
        // to no CPU. The process clock adds up all threads, so what it gains meanwhile is the
        // keeper's work.
        waitpid(sleeper, &status, 0);
        // Read while the keeper still exists, so its destruction is not counted.
        keeper_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start_cpu;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage children{};
    // RUSAGE_CHILDREN covers children that have ended and been waited for, so this must come after
    // the waitpid above.
    getrusage(RUSAGE_CHILDREN, &children);
    const double sleep_cpu = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                             static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    // The share is of one core: 0.06 s of CPU in 60 s would print as 0.1000 %.
    std::printf("custode dei desktop: %.4f s di CPU in %.1f s = %.4f %% di un core\n", keeper_cpu, wall,
                100.0 * keeper_cpu / wall);
    std::printf("sleep 60:            %.4f s di CPU in %.1f s = %.4f %% di un core\n", sleep_cpu, wall,
                100.0 * sleep_cpu / wall);
    XDestroyWindow(dpy, pet);
    XCloseDisplay(dpy);
    return 0;
}
