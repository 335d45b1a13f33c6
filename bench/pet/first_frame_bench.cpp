// Start to first frame, read back from the X server: the real program until
// its pet window shows the pet's fur, beside the shell alone until the same
// kind of window shows its plain test page (the red square). Runs alternate
// between the two so both meet the same machine load; the figures are per
// run. Each program is ended with SIGTERM before the next start.
//
//   bench/pet/first_frame.sh [build dir] [runs]   (starts its own X server)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Target {
    const char* name;
    std::vector<std::string> argv;
    int width, height;
    std::function<bool(int r, int g, int b)> ink;  // a pixel of the expected picture
    int enough;                                    // that many of them
};

std::optional<long> pid_of(Display* dpy, Window w, Atom net_wm_pid) {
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
    if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

// The window of `pid` with the given size anywhere in the tree.
Window find_window(Display* dpy, Window under, long pid, int width, int height, Atom net_wm_pid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (pid_of(dpy, children[i], net_wm_pid) == pid && XGetWindowAttributes(dpy, children[i], &a) &&
            a.width == width && a.height == height) {
            found = children[i];
        } else {
            found = find_window(dpy, children[i], pid, width, height, net_wm_pid);
        }
    }
    if (children) XFree(children);
    return found;
}

int ink_pixels(Display* dpy, Window w, const Target& t) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return 0;
    XImage* img = XGetImage(dpy, w, 0, 0, t.width, t.height, AllPlanes, ZPixmap);
    if (!img) return 0;
    int n = 0;
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            if (t.ink((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff)) ++n;
        }
    }
    XDestroyImage(img);
    return n;
}

pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Milliseconds from the start to the first frame showing the picture; none
// when it did not come within two minutes.
std::optional<double> first_frame(Display* dpy, const Target& t) {
    const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    const auto t0 = Clock::now();
    const pid_t pid = start(t.argv);
    if (pid < 0) return std::nullopt;
    std::optional<double> ms;
    Window w = 0;
    while (Clock::now() - t0 < 120s) {
        if (!w) w = find_window(dpy, DefaultRootWindow(dpy), pid, t.width, t.height, net_wm_pid);
        if (w && ink_pixels(dpy, w, t) >= t.enough) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    stop(pid);
    return ms;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while the tree is walked

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "use: pet_first_frame_bench <norvik> <shell_test_page_start> <web data> [runs]\n");
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 40;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "pet_first_frame_bench: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    // The pet's red fur, as the program's display test reads it; the test page's pure red square.
    const Target pet{"program: pet's first frame", {argv[1]}, 120, 150,
                     [](int r, int g, int b) { return r > 170 && g > 50 && g < 150 && b < 100; }, 120 * 150 / 10};
    const Target page{"shell alone: plain test page", {argv[2], argv[3]}, 160, 200,
                      [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; }, 40 * 40 / 2};

    // One start of each first: the program installs its skin and data folder.
    for (const Target* t : {&pet, &page}) {
        if (!first_frame(dpy, *t)) {
            std::fprintf(stderr, "pet_first_frame_bench: %s never drew its first frame\n", t->name);
            return 1;
        }
    }
    std::vector<double> pet_ms, page_ms;
    int missed = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternating which goes first spreads any drift in the load over both.
        const bool pet_first = i % 2 == 0;
        for (const Target* t : pet_first ? std::vector{&pet, &page} : std::vector{&page, &pet}) {
            if (auto ms = first_frame(dpy, *t)) (t == &pet ? pet_ms : page_ms).push_back(*ms);
            else ++missed;
        }
        if (std::getenv("NORVIK_BENCH_VERBOSE")) {
            std::printf("  run %d: pet %.0f ms, page %.0f ms\n", i + 1, pet_ms.empty() ? 0 : pet_ms.back(),
                        page_ms.empty() ? 0 : page_ms.back());
        }
    }
    std::printf("start to first frame, %d alternating runs of each, read back from the X server\n", runs);
    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-34s p50 %7.1f  p99 %7.1f  min %7.1f  max %7.1f ms  (%zu runs)\n", what, percentile(v, .5),
                    percentile(v, .99), percentile(v, 0), percentile(v, 1), v.size());
    };
    line(pet.name, pet_ms);
    line(page.name, page_ms);
    std::printf("  ratio program / shell alone: p50 %.2f, p99 %.2f\n", percentile(pet_ms, .5) / percentile(page_ms, .5),
                percentile(pet_ms, .99) / percentile(page_ms, .99));
    if (missed) std::printf("  starts without a first frame within 2 min: %d\n", missed);
    XCloseDisplay(dpy);
    return missed ? 1 : 0;
}
