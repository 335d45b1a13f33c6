// From the chat shortcut's key press to the chat bar on screen, under the
// test X server (NORVIK_TEST_DISPLAY, else DISPLAY). Keys are sent with XTest
// from a connection of the benchmark's own; a window counts as shown when its
// MapNotify reaches that connection. Side by side, interleaved round by round:
//
//   - the desktop's own path: the real shortcut facility (a passive grab of
//     Ctrl+Alt+F), the press handler and `on_chat_shortcut` on the real
//     runtime and window loop, up to the chat request it makes, and on to a
//     stand-in bar (a plain window of the chat bar's size shown by that
//     request on the window loop) mapped;
//   - the same stand-in bar shown directly on the window loop, no shortcut;
//   - the standard tool: a plain X client that grabs Ctrl+Alt+G and maps its
//     window on the key press (what `xdotool key` reaching such a client
//     measures, without starting a process per press).
//
// With --program <norvik>, the real program then runs on the display (a
// portable copy with its helpers and skin, and a fresh home whose welcome is
// done), and each press of Ctrl+Alt+F is timed to its chat bar finished on
// the screen: the screen's pixels where the bar is show, from then on
// without a break, the picture they show once the bar has had the keyboard
// for a while (not the desktop behind a bar still held invisible, an empty
// view, or a stale page). A second press closes it, and the next round's
// press comes as soon as the bar is off the screen and the display gives
// the keyboard to a window again (in between it drops every key, for every
// program alike; that wait is not timed, and is printed). Round by round,
// alternating which goes first, the same is timed for what a user would use
// instead: a plain WebKitGTK window with a text field, of the bar's size, in
// a program of its own (bench_plain_webkit_bar) that keeps it loaded and
// shows it on a key press (Ctrl+Alt+W) it grabs, hiding it on the next. A
// press that shows nothing within 5 s is pressed again and counted as lost;
// its opening is timed from the first press.
//   bench_shortcut_chat [rounds=200] [--program <path to norvik>]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/runtime.h"
#include "desktop/clock.h"
#include "desktop/desktop_app.h"
#include "desktop/shortcut/chat_shortcut.h"
#include "screen_pictures.h"
#include "x_key_grabber.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace bench = norvik::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBarWidth = 360;  // the chat bar's size
constexpr int kBarHeight = 56;
constexpr auto kEventLimit = 10s;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double p50_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p99_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void print_row(const char* name, const std::vector<double>& v) {
    if (v.empty()) {
        std::printf("%-48s nessuna misura\n", name);
        return;
    }
    std::printf("%-48s p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  (%zu pressioni)\n", name, p50_of(v), p99_of(v),
                *std::max_element(v.begin(), v.end()), v.size());
}

// Runs `fn` on the window loop and returns at once.
void on_loop(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// The benchmark's own connection: it sends the keys and sees the maps.
class Watcher {
public:
    explicit Watcher(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~Watcher() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    Display* dpy() const { return dpy_; }

    void watch(Window w) {
        XSelectInput(dpy_, w, StructureNotifyMask | SubstructureNotifyMask);
        XFlush(dpy_);
    }
    // Every window now on the screen and every later top-level.
    void watch_everything() {
        watch_tree(DefaultRootWindow(dpy_), 3);
    }

    // Presses (or releases) the shortcut's keys; the time is taken right
    // before the last key of a press goes out.
    Clock::time_point press(KeySym key) {
        for (KeySym k : {KeySym{XK_Control_L}, KeySym{XK_Alt_L}}) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, k), True, 0);
        XFlush(dpy_);
        const auto sent = Clock::now();
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, key), True, 0);
        XFlush(dpy_);
        return sent;
    }
    void release(KeySym key) {
        for (KeySym k : {key, KeySym{XK_Alt_L}, KeySym{XK_Control_L}}) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, k), False, 0);
        XFlush(dpy_);
    }

    // The first event of `type` (MapNotify, UnmapNotify) for a window that
    // `matches`; its time of arrival, or none within the limit.
    std::optional<Clock::time_point> wait_for(int type, const std::function<bool(Window)>& matches,
                                              std::chrono::milliseconds limit = kEventLimit) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                const auto at = Clock::now();
                if (ev.type == CreateNotify) {
                    watch(ev.xcreatewindow.window);
                    continue;
                }
                Window w = 0;
                if (ev.type == MapNotify) w = ev.xmap.window;
                if (ev.type == UnmapNotify) w = ev.xunmap.window;
                if (ev.type == DestroyNotify) w = ev.xdestroywindow.window;
                if (w && (ev.type == type || (type == UnmapNotify && ev.type == DestroyNotify)) && matches(w)) {
                    return at;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left.count()));
        }
    }

    // Forgets the events that came so far (after watching the windows made
    // meanwhile).
    void drop_pending() {
        XSync(dpy_, False);
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type == CreateNotify) watch(ev.xcreatewindow.window);
        }
    }

    // Whether the display gives the keyboard to `w` now (or to a window
    // inside it).
    bool has_focus(Window w) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        while (focus != w && focus > PointerRoot) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, focus, &root, &parent, &children, &n)) break;
            if (children) XFree(children);
            focus = parent == root ? 0 : parent;
        }
        return focus == w;
    }

    // The child of the root window that holds `w` (its frame, under a
    // window manager), or None.
    Window top_level_of(Window w) {
        while (w > PointerRoot) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return None;
            if (children) XFree(children);
            if (parent == root) return w;
            w = parent;
        }
        return None;
    }

    // Waits until the display gives the keyboard to a window other than
    // `gone` (the frame of the window closed last): right after a window
    // closes, until the window manager has given the focus to another, the
    // display has no focus and drops every key (no grab of any client sees
    // them), or has it on a frame about to go, which leaves it with none.
    // How long it waited; at most the limit.
    Clock::duration wait_for_a_focus(std::chrono::milliseconds limit, Window gone) {
        const auto start = Clock::now();
        while (Clock::now() - start < limit) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(dpy_, &focus, &revert);
            if (focus != None && (gone == None || top_level_of(focus) != gone)) break;
            std::this_thread::sleep_for(1ms);
        }
        return Clock::now() - start;
    }

    // The chat bar: a window named "Norvik" of the bar's proportions at any
    // text size (the engine's own windows of the bar's size have no name).
    bool is_chat_bar(Window w) {
        char* name = nullptr;
        const bool named = XFetchName(dpy_, w, &name) && name && std::strcmp(name, "Norvik") == 0;
        if (name) XFree(name);
        if (!named) return false;
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        if (!XGetGeometry(dpy_, w, &root, &x, &y, &width, &height, &border, &depth)) return false;
        return height > 0 && width * kBarHeight == height * kBarWidth;
    }

private:
    void watch_tree(Window w, int depth) {
        watch(w);
        if (depth == 0) return;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) watch_tree(children[i], depth - 1);
        if (children) XFree(children);
    }

    Display* dpy_;
};

// The standard tool: a plain client that grabs Ctrl+Alt+G and maps its
// window on the press, unmaps it on the release.
class PlainClient {
public:
    explicit PlainClient(const std::string& display)
        : dpy_(XOpenDisplay(display.c_str())), window_(make_window(dpy_)),
          keys_(display, XK_g, [w = window_](Display* dpy, const XKeyEvent& key) {
              if (key.type == KeyPress) XMapWindow(dpy, w);
              else XUnmapWindow(dpy, w);
          }) {}
    ~PlainClient() { XCloseDisplay(dpy_); }
    Window window() const { return window_; }

private:
    static Window make_window(Display* dpy) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, kBarWidth, kBarHeight, 0, 0,
                                             0xffffff);
        XStoreName(dpy, w, "plain client");
        XSync(dpy, False);
        return w;
    }

    Display* dpy_;
    Window window_;
    bench::KeyGrabber keys_;
};

struct Rounds {
    std::vector<double> to_request, to_bar, direct, plain;
};

// The in-process rounds. Runs on its own thread while the window loop runs.
bool desktop_rounds(norvik::desktop::DesktopApp& app, GtkWidget* bar, const std::string& display, int rounds,
                    std::atomic<Clock::time_point::rep>& requested, Rounds& out) {
    Watcher x(display);
    PlainClient plain(display);
    const Window bar_xid = GDK_WINDOW_XID(gtk_widget_get_window(bar));
    x.watch(bar_xid);
    x.watch(plain.window());
    const auto is = [](Window want) { return [want](Window w) { return w == want; }; };
    const auto hide_bar = [&] { on_loop([bar] { gtk_widget_hide(bar); }); };

    const auto shortcut_round = [&]() -> bool {
        requested = 0;
        const auto sent = x.press(XK_f);
        const auto mapped = x.wait_for(MapNotify, is(bar_xid));
        x.release(XK_f);
        if (!mapped) return false;
        const auto req = Clock::time_point(Clock::duration(requested.load()));
        out.to_request.push_back(ms_between(sent, req));
        out.to_bar.push_back(ms_between(sent, *mapped));
        hide_bar();
        return x.wait_for(UnmapNotify, is(bar_xid)).has_value();
    };
    const auto direct_round = [&]() -> bool {
        const auto sent = Clock::now();
        on_loop([bar] { gtk_widget_show(bar); });
        const auto mapped = x.wait_for(MapNotify, is(bar_xid));
        if (!mapped) return false;
        out.direct.push_back(ms_between(sent, *mapped));
        hide_bar();
        return x.wait_for(UnmapNotify, is(bar_xid)).has_value();
    };
    const auto plain_round = [&]() -> bool {
        const auto sent = x.press(XK_g);
        const auto mapped = x.wait_for(MapNotify, is(plain.window()));
        x.release(XK_g);
        if (!mapped) return false;
        out.plain.push_back(ms_between(sent, *mapped));
        return x.wait_for(UnmapNotify, is(plain.window())).has_value();
    };
    const std::function<bool()> kinds[] = {shortcut_round, direct_round, plain_round};
    for (int i = 0; i <= rounds; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!kinds[(i + k) % 3]()) {
                std::fprintf(stderr, "giro %d: finestra non mappata o non tolta entro %lld s\n", i,
                             static_cast<long long>(kEventLimit.count()));
                return false;
            }
        }
        if (i == 0) out = {};  // the first round warms up
    }
    return true;
}

// ---- The whole program ----

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

// The last lines of a log, for a run that went wrong.
std::string log_tail(const fs::path& log, std::size_t lines) {
    const std::string text = read_file(log);
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(at + 1);
}

// How many times a log has a line with `text`.
int count_in_log(const fs::path& log, std::string_view text) {
    const std::string all = read_file(log);
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

// Whether the window is off the screen: unmapped. A window still mapped is
// not taken as gone for a moment's frame of one colour (a page between two
// frames, a compositing manager behind): a press then would close it.
bool off_screen(Display* dpy, Window w) {
    XWindowAttributes a{};
    return !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable;
}

// Waits until the window is off the screen; false after the limit.
bool wait_off_screen(Display* dpy, Window w, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (off_screen(dpy, w)) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// One timed opening: the keys pressed, the window's finished picture on the
// screen, a second press, and the window off the screen again. The screen
// where the window is is looked at every 2 ms from the press until the
// window has had the keyboard for a while: the picture it then shows is the
// finished one, and the opening's time runs from the press to the first
// look from which the screen showed that picture without a break (a caret
// blinking is no break; a frame of the desktop, of an empty or a stale page
// in between is). The window is found by its first mapping, and then
// followed by its id: the program may map it unseen between openings. A
// press that shows nothing for seconds, when openings take a fraction of
// one, is pressed again as a person would, counted in `lost`; the time
// still runs from the first press. None (said on the output) when a step
// did not come.
std::optional<double> time_opening(Watcher& x, KeySym key, const std::function<bool(Window)>& is_window,
                                   Window& window, std::chrono::milliseconds limit, const char* what, int round,
                                   int& lost, std::vector<double>& waited_for_focus, Window& closed_frame) {
    constexpr auto kLostAfter = 5s;
    // How long the screen is looked at after the keyboard reached the
    // window: a page drawn in full by then is what the user sees.
    constexpr auto kWatchedAfterFocus = 200ms;
    const auto deadline = Clock::now() + limit;
    x.drop_pending();
    // Tapped as a person taps it: a key held while the window comes would
    // repeat, and each repeat is another press.
    // A key pressed while the display has no focus reaches nobody, whichever
    // program waits for it: the press comes once a window has the keyboard.
    waited_for_focus.push_back(
        std::chrono::duration<double, std::milli>(x.wait_for_a_focus(kLostAfter, closed_frame)).count());
    const auto first_press = x.press(key);
    x.release(key);
    auto last_press = first_press;
    bench::PictureLog pictures;
    bool shown_since_press = false;
    std::optional<Clock::time_point> focused;
    while (true) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (window == 0) {
            (void)x.wait_for(MapNotify, [&](Window w) { return is_window(w) ? (window = w, true) : false; }, 2ms);
        } else {
            pictures.add(bench::take_picture(x.dpy(), window));
            const auto* last = pictures.last();
            shown_since_press = shown_since_press || (last->on_screen() && !last->one_colour());
            if (!focused && x.has_focus(window)) focused = Clock::now();
            if (focused && Clock::now() - *focused >= kWatchedAfterFocus && pictures.finished_since()) break;
            std::this_thread::sleep_for(2ms);
        }
        // The first opening maps its window within moments even when its
        // page takes long to draw the first time: only its painting waits
        // long.
        const bool may_wait = round == 0 && window != 0;
        if (!shown_since_press && !may_wait && Clock::now() - last_press >= kLostAfter) {
            ++lost;
            x.drop_pending();
            (void)x.wait_for_a_focus(kLostAfter, closed_frame);
            last_press = x.press(key);
            x.release(key);
        }
    }
    const auto finished = pictures.finished_since();
    if (!finished) {
        std::printf("%s: giro %d, la pagina della finestra non si vede sullo schermo\n", what, round);
        return std::nullopt;
    }
    if (!focused) {
        std::printf("%s: giro %d, la finestra non ha ricevuto la tastiera\n", what, round);
        return std::nullopt;
    }
    // A press the program took for typing (its hold on the keys may outlast
    // the focus's arrival on a busy machine) is pressed again, as a person
    // would.
    closed_frame = x.top_level_of(window);
    bool gone = false;
    for (const auto close_by = Clock::now() + limit; !gone && Clock::now() < close_by;) {
        (void)x.press(key);
        x.release(key);
        gone = wait_off_screen(x.dpy(), window, 2s);
    }
    if (!gone) {
        std::printf("%s: giro %d, la seconda pressione non ha chiuso la finestra\n", what, round);
        return std::nullopt;
    }
    return ms_between(first_press, *finished);
}

// What a user would use instead of the bar, as a program of its own
// (bench_plain_webkit_bar beside this benchmark): started here, known by the
// window it names once its page has loaded, ended with the benchmark.
class PlainWebBar {
public:
    PlainWebBar(const fs::path& exe, const std::string& display) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        std::string exe_text = exe.string(), display_env = "DISPLAY=" + display;
        std::vector<std::string> env_text = {display_env, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};
        for (const char* keep : {"HOME", "PATH", "XDG_RUNTIME_DIR", "LANG"}) {
            if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe_text.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, exe_text.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~PlainWebBar() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) close(out_);
    }
    PlainWebBar(const PlainWebBar&) = delete;
    PlainWebBar& operator=(const PlainWebBar&) = delete;

    // Its window, once its page has loaded; 0 when it did not say within
    // the limit.
    Window wait_ready(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        std::string said;
        while (pid_ > 0 && said.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd pfd{out_, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            char buffer[128];
            const auto n = read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        unsigned long xid = 0;
        return std::sscanf(said.c_str(), "pronta %lu", &xid) == 1 ? static_cast<Window>(xid) : 0;
    }

private:
    pid_t pid_ = 0;
    int out_ = -1;
};

// Runs a portable copy of `exe` on the display; the chat bar and the plain
// web window timed per press, round by round.
void program_rounds(const fs::path& exe, const fs::path& plain_exe, const std::string& display, int rounds,
                    std::vector<double>& to_bar, std::vector<double>& to_plain) {
    const fs::path dir = fs::temp_directory_path() / ("norvik-shortcut-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "usb/data");
    fs::create_directories(dir / "home/run");
    fs::permissions(dir / "home/run", fs::perms::owner_all);
    const fs::path copy = dir / "usb/norvik";
    fs::copy_file(exe, copy);
    // The helpers that ship beside the program: without the keyboard helper
    // the program holds no keys for the bar, which users never see.
    for (const char* helper : {"norvik-keys", "norvik-pdf"}) {
        std::error_code helper_error;
        fs::copy_file(exe.parent_path() / helper, dir / "usb" / helper, helper_error);
        if (helper_error) std::printf("%s non copiato accanto al programma: %s\n", helper, helper_error.message().c_str());
    }
    // The pet as users have it, with its skin; the welcome done.
    std::error_code skin_error;
    fs::copy(exe.parent_path() / "skin", dir / "usb/skin", fs::copy_options::recursive, skin_error);
    std::ofstream(dir / "usb/Norvik.portable");
    std::ofstream(dir / "usb/data/config.json")
        << R"({"ui":{"welcome_done":true},"hardware":{"model_proposed":true},"system":{"autostart_proposed":true}})";
    const fs::path home = dir / "home";
    std::vector<std::string> env_text = {"HOME=" + home.string(),
                                         "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                         "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                         "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                         "DISPLAY=" + display,
                                         "LANG=it_IT.UTF-8",
                                         "NO_AT_BRIDGE=1"};
    // PATH for the helpers it starts; NORVIK_LOG for a run read in its log.
    for (const char* keep : {"PATH", "NORVIK_LOG"}) {
        if (const char* value = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe_text = copy.string();
    char* argv[] = {exe_text.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, copy.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        std::printf("programma: non parte\n");
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    const fs::path log = dir / "usb/data/logs/norvik.log";
    const auto logged = [&](const char* text) { return read_file(log).find(text) != std::string::npos; };

    PlainWebBar plain(plain_exe, display);
    Window plain_window = 0;
    if (!wait_until([&] { return logged("scorciatoia della chat: "); }, 180s)) {
        std::printf("programma: la scorciatoia non risulta registrata entro 180 s\n");
    } else if (plain_window = plain.wait_ready(180s); plain_window == 0) {
        std::printf("finestra WebKitGTK: la pagina non si carica entro 180 s\n");
    } else {
        Watcher x(display);
        x.watch_everything();
        Window bar = 0, web = 0;
        const auto is_bar = [&](Window w) { return x.is_chat_bar(w); };
        const auto is_web = [&](Window w) { return w == plain_window; };
        bool ok = true;
        int lost_bar = 0, lost_plain = 0;
        std::vector<double> no_focus;
        Window closed = None;
        for (int i = 0; i <= rounds && ok; ++i) {
            // The first round makes the bar and loads its page: it warms up.
            const auto limit = i == 0 ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(kEventLimit);
            for (int k = 0; k < 2 && ok; ++k) {
                const bool program_side = (i + k) % 2 == 0;
                const auto took =
                    program_side
                        ? time_opening(x, XK_f, is_bar, bar, limit, "programma", i, lost_bar, no_focus, closed)
                        : time_opening(x, XK_w, is_web, web, limit, "finestra WebKitGTK", i, lost_plain, no_focus,
                                       closed);
                ok = took.has_value();
                if (ok && i > 0) (program_side ? to_bar : to_plain).push_back(*took);
            }
        }
        if (!ok) std::printf("ultime righe del log del programma:\n%s", log_tail(log, 15).c_str());
        if (lost_bar + lost_plain > 0) {
            std::printf("pressioni senza effetto, ripetute: programma %d, finestra WebKitGTK %d\n", lost_bar,
                        lost_plain);
        }
        std::erase_if(no_focus, [](double ms) { return ms < 1; });
        if (!no_focus.empty()) {
            std::printf("pressioni attese perché il display non dava la tastiera a nessuna finestra: %zu, attesa "
                        "p50 %.1f ms, max %.1f ms (fuori dai tempi)\n",
                        no_focus.size(), p50_of(no_focus), *std::max_element(no_focus.begin(), no_focus.end()));
        }
        // The program's own word for a press it heard only after the keys
        // typed since had gone on elsewhere, and so left without a bar.
        if (const int late = count_in_log(log, "non apro la chat"); late > 0) {
            std::printf("programma: %d pressioni sentite in ritardo, senza barra\n", late);
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 200;
    std::optional<fs::path> program;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    const char* test_display = std::getenv("NORVIK_TEST_DISPLAY");
    const char* plain_display = std::getenv("DISPLAY");
    const std::string display = test_display && *test_display ? test_display : plain_display ? plain_display : "";
    if (display.empty()) {
        std::fprintf(stderr, "nessun display: imposta NORVIK_TEST_DISPLAY o DISPLAY\n");
        return 2;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    gtk_init(&argc, &argv);

    // The stand-in bar: created hidden, as the chat's window is.
    GtkWidget* bar = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(bar), "stand-in");
    gtk_window_set_default_size(GTK_WINDOW(bar), kBarWidth, kBarHeight);
    gtk_window_set_decorated(GTK_WINDOW(bar), FALSE);
    gtk_widget_realize(bar);

    // Windows another client destroys while they are asked about (a frame
    // the window manager lets go) are no reason to end the run.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });

    norvik::Runtime runtime;
    norvik::desktop::SystemDesktopClock clock;
    auto app = std::make_shared<norvik::desktop::DesktopApp>(runtime, clock, on_loop);
    std::atomic<Clock::time_point::rep> requested{0};
    app->pet.spawn_open_chat = [&requested, bar] {
        requested = Clock::now().time_since_epoch().count();
        on_loop([bar] { gtk_widget_show(bar); });
    };
    norvik::desktop::install_shortcut_facility(*app);

    Rounds measured;
    std::vector<double> program_bar, plain_web_window;
    bool ok = false;
    std::thread driver([&] {
        norvik::desktop::register_chat_shortcut(*app);
        if (const auto problem = norvik::desktop::get_shortcut_error(*app)) {
            std::fprintf(stderr, "scorciatoia: %s\n", problem->c_str());
        } else {
            ok = desktop_rounds(*app, bar, display, rounds, requested, measured);
        }
        // The program takes the same combination: ours is let go first.
        (void)app->ui.call_and_wait([&] { return app->shortcut.facility->release_all(); }, 5s);
        if (ok && program) {
            // What a user would use instead of the program's bar ships beside this benchmark.
            const fs::path plain_exe = fs::read_symlink("/proc/self/exe").parent_path() / "bench_plain_webkit_bar";
            program_rounds(*program, plain_exe, display, rounds, program_bar, plain_web_window);
        }
        on_loop([] { gtk_main_quit(); });
    });
    gtk_main();
    driver.join();
    runtime.shutdown();
    if (!ok) return 1;

    std::printf("scorciatoia della chat su %s, %d giri alternati\n", display.c_str(), rounds);
    print_row("scorciatoia -> richiesta della chat", measured.to_request);
    print_row("scorciatoia -> barra di prova mappata", measured.to_bar);
    print_row("barra di prova aperta direttamente", measured.direct);
    print_row("client X semplice (XGrabKey -> XMapWindow)", measured.plain);
    if (program) {
        print_row("programma: scorciatoia -> barra finita sullo schermo", program_bar);
        print_row("finestra WebKitGTK con campo: tasto -> finita", plain_web_window);
    }
    const double plain = p50_of(measured.plain);
    std::printf("rapporto p50 barra di prova / client semplice: %.2fx (%+.2f ms)\n", p50_of(measured.to_bar) / plain,
                p50_of(measured.to_bar) - plain);
    std::printf("p50 scorciatoia - apertura diretta: %+.2f ms (un fotogramma: 16.7 ms)\n",
                p50_of(measured.to_bar) - p50_of(measured.direct));
    if (!program_bar.empty() && !plain_web_window.empty()) {
        std::printf("rapporto programma / finestra WebKitGTK: p50 %.2fx, p99 %.2fx\n",
                    p50_of(program_bar) / p50_of(plain_web_window), p99_of(program_bar) / p99_of(plain_web_window));
    }
    return 0;
}
