// From the chat shortcut to the chat bar on screen with what was typed in
// it: the real program on its own X server (window manager, compositing
// manager), the shortcut pressed with XTest, the keys typed the moment the
// window manager gives the bar the focus, and the bar's area read back from
// the screen as the compositing manager shows it until it shows the typed
// text as it looked in a settled first opening. A bar that never shows it
// within the limit lost keys (or never came). Several builds take turns, a
// block of openings each, each started afresh with its own home.
//
//   bench/chat/bar_typing.sh [build dir] [openings] [load] [norvik...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desktop_program.h"

namespace {

using norvik::bench::start_quiet;
using norvik::bench::stop_politely;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTyped = "ciao zirla";
constexpr int kBarWidth = 360;  // the bar's width at the display's usual scale
constexpr auto kLimit = 20s;
constexpr int kBlock = 5;  // openings of one build before the next takes its turn

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

using Area = norvik::bench::ShownWindow;

// The viewable bar of `pid`: its window as wide as the bar.
std::optional<Area> find_bar(Display* dpy, Window under, long pid, Atom net_wm_pid) {
    return norvik::bench::find_shown_window(dpy, under, pid, net_wm_pid,
                                            [](int width, int) { return width == kBarWidth; });
}

// The bar's lowest 56 rows as the screen shows them: the field's row, the
// same whatever the panel above it.
std::vector<unsigned long> field_row(Display* dpy, const Area& a) {
    const int rows = std::min(a.height, 56);
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), a.x, a.y + a.height - rows, a.width, rows, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (!img) return out;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(img, x, y) & 0xffffff);
    }
    XDestroyImage(img);
    return out;
}

long differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::max(a.size(), b.size()));
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

void key(Display* dpy, KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down ? True : False, 0);
}

void press_shortcut(Display* dpy) {
    for (KeySym k : {KeySym{XK_Control_L}, KeySym{XK_Alt_L}, KeySym{XK_f}}) key(dpy, k, true);
    for (KeySym k : {KeySym{XK_f}, KeySym{XK_Alt_L}, KeySym{XK_Control_L}}) key(dpy, k, false);
    XFlush(dpy);
}

void type(Display* dpy, const std::string& text) {
    for (const char c : text) {
        const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(c);
        key(dpy, sym, true);
        key(dpy, sym, false);
    }
    XFlush(dpy);
}

// The focus on `w` or inside it: the toolkit keeps it on a child of its own.
bool focused(Display* dpy, Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    while (focus != w && focus > PointerRoot) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        focus = parent == root ? 0 : parent;
    }
    return focus == w;
}

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 2ms) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

struct Build {
    std::string program;
    std::filesystem::path home;
    std::vector<double> mapped, drawn, painted;
    int lost = 0, openings = 0;
    std::vector<unsigned long> empty_look, typed_look;  // from its first, settled opening
    long typed_change = 0;                  // its pixels that the typing changes
};

struct Running {
    pid_t pid = -1;
};

// Started and waited for until its shortcut opens the bar; the first opening
// settles and gives the look of the typed text.
bool start(Display* dpy, Build& b, Running& run, Atom net_wm_pid) {
    std::error_code ec;
    std::filesystem::create_directories(b.home / ".local/share/com.quarnet.norvik", ec);
    if (FILE* f = std::fopen((b.home / ".local/share/com.quarnet.norvik/config.json").c_str(), "w")) {
        std::fputs(R"({"ui":{"welcome_done":true},"organizer":{"folder_language":"it"}})", f);
        std::fclose(f);
    }
    ::setenv("HOME", b.home.c_str(), 1);
    run.pid = start_quiet({b.program});
    if (run.pid < 0) return false;
    const Window root = DefaultRootWindow(dpy);
    std::optional<Area> bar;
    // The shortcut is registered a while after the start: pressed again
    // until a bar comes.
    const bool came = wait_until(
        [&] {
            press_shortcut(dpy);
            return wait_until([&] { return (bar = find_bar(dpy, root, run.pid, net_wm_pid)).has_value(); }, 3s, 20ms);
        },
        180s, 0ms);
    if (!came || !wait_until([&] { return focused(dpy, bar->window); }, 30s)) return false;
    // The looks are taken once the bar has stayed the same for a while: a
    // busy machine may take seconds to draw the page, then the text.
    const auto settled = [&](const std::vector<unsigned long>& unlike) {
        std::vector<unsigned long> last;
        int same = 0;
        wait_until(
            [&] {
                const auto now = field_row(dpy, *bar);
                // Drawn: not the bare desktop behind a see-through window.
                const bool drawn = std::any_of(now.begin(), now.end(), [&](unsigned long p) { return p != now[0]; });
                const bool steady = drawn && differing(now, last) < 150 && differing(now, unlike) > 500;
                same = steady ? same + 1 : 0;
                last = now;
                return same >= 4;
            },
            120s, 300ms);
        return last;
    };
    const auto empty = settled({});
    type(dpy, kTyped);
    const auto typed = settled(empty);
    if (b.typed_look.empty()) {
        b.empty_look = empty;
        b.typed_look = typed;
        b.typed_change = differing(empty, b.typed_look);
    }
    key(dpy, XK_Escape, true);
    key(dpy, XK_Escape, false);
    XFlush(dpy);
    return wait_until([&] { return !find_bar(dpy, root, run.pid, net_wm_pid); }, 30s);
}

void one_opening(Display* dpy, Build& b, const Running& run, Atom net_wm_pid) {
    const Window root = DefaultRootWindow(dpy);
    ++b.openings;
    const auto t0 = Clock::now();
    press_shortcut(dpy);
    std::optional<Area> bar;
    if (!wait_until([&] { return (bar = find_bar(dpy, root, run.pid, net_wm_pid)).has_value(); }, kLimit) ||
        !wait_until([&] { return focused(dpy, bar->window); }, kLimit)) {
        ++b.lost;
        std::printf("  %s: no bar with the focus within %lld s\n", b.program.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kLimit).count()));
        return;
    }
    b.mapped.push_back(ms_since(t0));
    type(dpy, kTyped);
    // A caret blinking after the text changes a few pixels at most.
    const long close_enough = std::max<long>(150, b.typed_change / 8);
    bool drawn = false;
    const bool shown = wait_until(
        [&] {
            const auto now = find_bar(dpy, root, run.pid, net_wm_pid);
            if (!now) return false;
            const auto seen = field_row(dpy, *now);
            const bool typed = differing(seen, b.typed_look) <= close_enough;
            // The bar's page on screen, with its field empty or not.
            if (!drawn && (typed || differing(seen, b.empty_look) <= close_enough)) {
                drawn = true;
                b.drawn.push_back(ms_since(t0));
            }
            return typed;
        },
        kLimit);
    if (shown) b.painted.push_back(ms_since(t0));
    else ++b.lost;
    key(dpy, XK_Escape, true);
    key(dpy, XK_Escape, false);
    XFlush(dpy);
    if (!wait_until([&] { return !find_bar(dpy, root, run.pid, net_wm_pid); }, kLimit)) {
        press_shortcut(dpy);  // closes an open bar that missed its Escape
        wait_until([&] { return !find_bar(dpy, root, run.pid, net_wm_pid); }, kLimit);
    }
    std::this_thread::sleep_for(500ms);
}

void row(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("    %-34s no measure\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("    %-34s p50 %8.1f ms  p99 %8.1f ms  (%zu)\n", what, v[v.size() / 2],
                v[std::min(v.size() - 1, v.size() * 99 / 100)], v.size());
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while the tree is walked

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "use: chat_bar_typing <folder for the homes> <openings> <norvik>...\n");
        return 2;
    }
    const std::filesystem::path homes = argv[1];
    const int openings = std::max(1, std::atoi(argv[2]));
    std::vector<Build> builds;
    for (int i = 3; i < argc; ++i) builds.push_back({argv[i], homes / ("home-" + std::to_string(i - 3))});
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "chat_bar_typing: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    // Blocks of openings, the builds taking turns block by block, each build
    // started afresh for its block so that each meets the same load.
    for (int done = 0, block = 0; done < openings; done += kBlock, ++block) {
        for (std::size_t k = 0; k < builds.size(); ++k) {
            Build& b = builds[(k + static_cast<std::size_t>(block)) % builds.size()];
            Running run;
            if (!start(dpy, b, run, net_wm_pid)) {
                std::printf("  %s: its bar never came at the start\n", b.program.c_str());
                if (run.pid > 0) stop_politely(run.pid);
                continue;
            }
            for (int i = 0; i < std::min(kBlock, openings - done); ++i) one_opening(dpy, b, run, net_wm_pid);
            stop_politely(run.pid);
            std::fflush(stdout);
        }
    }
    for (const Build& b : builds) {
        std::printf("%s: %d openings after the first of a run, %d without the typed text on screen within %lld s\n",
                    b.program.c_str(), b.openings, b.lost,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kLimit).count()));
        row("shortcut -> bar with the focus", b.mapped);
        row("shortcut -> bar's page on screen", b.drawn);
        row("shortcut -> typed text on screen", b.painted);
    }
    XCloseDisplay(dpy);
    return 0;
}
