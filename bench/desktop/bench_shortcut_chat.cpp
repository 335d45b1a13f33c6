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
// portable copy with its skin and a fresh home whose welcome is done), and
// each press of Ctrl+Alt+F is timed to its chat bar painted on the screen:
// the screen's pixels where the bar is show its page, not the desktop behind
// a bar still held invisible, nor a bar of one colour. A second press closes
// it, and the next round starts once the bar is off the screen. Round by
// round, alternating which goes first, the same is timed for what a user
// would use instead: a plain WebKitGTK window with a text field, of the
// bar's size, kept loaded and shown on a key press (Ctrl+Alt+W) by a client
// that grabs it, hidden on the next.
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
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

    // Whether the display gives the keyboard to `w` (or to a window inside
    // it), asked until the limit.
    bool wait_for_focus(Window w, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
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
            if (focus == w) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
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

// A connection of its own that grabs Ctrl+Alt+`key` and hands each press and
// release of it to `on_key`, on a thread of its own.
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
    KeyGrabber keys_;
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

// Whether the screen shows a page where a window is: its pixels there, as
// the screen shows them (through the compositing manager where one runs),
// are not all of one colour. A window held invisible shows the desktop
// behind it, one colour on the benchmark's desktop; an empty view or a
// see-through window drawn black shows one colour too.
bool screen_shows_page(Display* dpy, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
    const Window root = DefaultRootWindow(dpy);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return false;
    const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy)), screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + a.width, screen_w), bottom = std::min(y + a.height, screen_h);
    if (right <= left || bottom <= top) return false;
    XImage* image = XGetImage(dpy, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int row = 0; row < image->height && !varied; ++row) {
        for (int col = 0; col < image->width; ++col) {
            if (XGetPixel(image, col, row) != first) {
                varied = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return varied;
}

// The time the screen first shows the window's page, looked at every 2 ms;
// none within the limit.
std::optional<Clock::time_point> wait_painted(Display* dpy, Window w, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (screen_shows_page(dpy, w)) return Clock::now();
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// What a user would use instead of the bar: a plain WebKitGTK window with a
// text field, of the bar's size, made once and kept loaded, that a client of
// its own shows on a press of Ctrl+Alt+W (and hides on the next), raised and
// focused. The window lives on the benchmark's window loop.
class PlainWebWindow {
public:
    explicit PlainWebWindow(const std::string& display) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "plain webkit");
        gtk_window_set_default_size(GTK_WINDOW(window_), kBarWidth, kBarHeight);
        gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
        gtk_window_move(GTK_WINDOW(window_), 100, 100);
        GtkWidget* view = webkit_web_view_new();
        gtk_container_add(GTK_CONTAINER(window_), view);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                                  "<!doctype html><style>body{margin:0;font:15px sans-serif}"
                                  "input{box-sizing:border-box;width:100%;height:56px;padding:0 16px;"
                                  "border:2px solid #c44b1c;border-radius:28px}</style>"
                                  "<input placeholder=\"Chiedi qualcosa\" autofocus>",
                                  nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_FINISHED) static_cast<PlainWebWindow*>(self)->loaded_ = true;
                         }),
                         this);
        gtk_widget_show(view);
        gtk_widget_realize(window_);
        xid_ = GDK_WINDOW_XID(gtk_widget_get_window(window_));
        keys_.emplace(display, XK_w, [w = window_](Display*, const XKeyEvent& key) {
            if (key.type != KeyPress) return;
            const auto time = static_cast<guint32>(key.time);
            on_loop([w, time] {
                if (gtk_widget_get_visible(w)) gtk_widget_hide(w);
                else gtk_window_present_with_time(GTK_WINDOW(w), time);
            });
        });
    }
    Window window() const { return xid_; }
    // Its page has loaded: the rounds may start.
    bool loaded() const { return loaded_; }

private:
    GtkWidget* window_ = nullptr;
    Window xid_ = 0;
    std::atomic<bool> loaded_{false};
    std::optional<KeyGrabber> keys_;
};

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

// Waits until the screen no longer shows the window's page (it is hidden,
// or still there but see-through); false after the limit.
bool wait_off_screen(Display* dpy, Window w, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (!screen_shows_page(dpy, w)) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// One timed opening: the keys pressed, the window painted on the screen, a
// second press, and the window off the screen again. The window is found by
// its first mapping, and then followed by its id: the program may map it
// unseen between openings. The time to the painted window, or none (said on
// the output) when a step did not come.
std::optional<double> time_opening(Watcher& x, KeySym key, const std::function<bool(Window)>& is_window,
                                   Window& window, std::chrono::milliseconds limit, const char* what, int round,
                                   int& lost) {
    // A press that shows nothing for seconds, when openings take a fraction
    // of one, never reached the window's owner: it is counted, and pressed
    // again as a person would, the time taken from the new press.
    constexpr auto kLostAfter = 5s;
    std::optional<Clock::time_point> sent, painted;
    for (const auto deadline = Clock::now() + limit; !painted && Clock::now() < deadline;) {
        if (sent) ++lost;
        x.drop_pending();
        // Tapped as a person taps it: a key held while the window comes
        // would repeat, and each repeat is another press.
        sent = x.press(key);
        x.release(key);
        // A window not yet known maps within moments of its press even when
        // its page takes long to draw the first time (the first round): the
        // press is lost when nothing maps, and only the painting waits long.
        const auto lost_after = std::min<std::chrono::milliseconds>(limit, kLostAfter);
        const auto paint_wait = std::min<std::chrono::milliseconds>(limit, round == 0 ? limit : kLostAfter);
        const bool known =
            window != 0 ||
            x.wait_for(MapNotify, [&](Window w) { return is_window(w) ? (window = w, true) : false; }, lost_after)
                .has_value();
        if (known) painted = wait_painted(x.dpy(), window, paint_wait);
    }
    if (!painted) {
        std::printf("%s: giro %d, la pagina della finestra non si vede sullo schermo\n", what, round);
        return std::nullopt;
    }
    // The second press closes it, once it has the keyboard and a tenth of a
    // second later, far quicker than a person reads the bar and presses
    // again (keys pressed the instant the focus arrives may still reach the
    // program's hold on the keys typed before it, not its shortcut); the
    // next round starts once it is off the screen.
    if (!x.wait_for_focus(window, limit)) {
        std::printf("%s: giro %d, la finestra non ha ricevuto la tastiera\n", what, round);
        return std::nullopt;
    }
    std::this_thread::sleep_for(100ms);
    // A press the program took for typing (its hold on the keys may outlast
    // the focus's arrival on a busy machine) is pressed again, as a person
    // would.
    bool gone = false;
    for (const auto deadline = Clock::now() + limit; !gone && Clock::now() < deadline;) {
        (void)x.press(key);
        x.release(key);
        gone = wait_off_screen(x.dpy(), window, 2s);
    }
    if (!gone) {
        std::printf("%s: giro %d, la seconda pressione non ha chiuso la finestra\n", what, round);
        return std::nullopt;
    }
    return ms_between(*sent, *painted);
}

// Runs a portable copy of `exe` on the display; the chat bar and the plain
// web window timed per press, round by round.
void program_rounds(const fs::path& exe, const PlainWebWindow& plain, const std::string& display, int rounds,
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
    if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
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

    if (!wait_until([&] { return logged("scorciatoia della chat: "); }, 180s)) {
        std::printf("programma: la scorciatoia non risulta registrata entro 180 s\n");
    } else if (!wait_until([&] { return plain.loaded(); }, 180s)) {
        std::printf("finestra WebKitGTK: la pagina non si carica entro 180 s\n");
    } else {
        Watcher x(display);
        x.watch_everything();
        Window bar = 0, web = 0;
        const auto is_bar = [&](Window w) { return x.is_chat_bar(w); };
        const auto is_web = [&](Window w) { return w == plain.window(); };
        bool ok = true;
        int lost_bar = 0, lost_plain = 0;
        for (int i = 0; i <= rounds && ok; ++i) {
            // The first round makes the bar and loads its page: it warms up.
            const auto limit = i == 0 ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(kEventLimit);
            for (int k = 0; k < 2 && ok; ++k) {
                const bool program_side = (i + k) % 2 == 0;
                const auto took = program_side ? time_opening(x, XK_f, is_bar, bar, limit, "programma", i, lost_bar)
                                               : time_opening(x, XK_w, is_web, web, limit, "finestra WebKitGTK", i,
                                                              lost_plain);
                ok = took.has_value();
                if (ok && i > 0) (program_side ? to_bar : to_plain).push_back(*took);
            }
        }
        if (!ok) std::printf("ultime righe del log del programma:\n%s", log_tail(log, 15).c_str());
        if (lost_bar + lost_plain > 0) {
            std::printf("pressioni senza effetto, ripetute: programma %d, finestra WebKitGTK %d\n", lost_bar,
                        lost_plain);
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

    // What a user would use instead of the program's bar.
    std::optional<PlainWebWindow> plain_web;
    if (program) plain_web.emplace(display);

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
        if (ok && program) program_rounds(*program, *plain_web, display, rounds, program_bar, plain_web_window);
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
        print_row("programma: scorciatoia -> barra dipinta", program_bar);
        print_row("finestra WebKitGTK con campo: tasto -> dipinta", plain_web_window);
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
