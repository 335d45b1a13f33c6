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
// portable copy with a fresh home) and each press of Ctrl+Alt+F is timed to
// its chat bar (the 360x56 window named "Norvik") mapped, a second press
// closing it again. When the program's chat request is not yet wired to the
// chat bar, no bar ever maps: the run says so and what the log shows.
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

void print_row(const char* name, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-44s nessuna misura\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    const double p50 = v[v.size() / 2];
    const double p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    std::printf("%-44s p50 %8.2f ms  p99 %8.2f ms  (%zu pressioni)\n", name, p50, p99, v.size());
}

double p50_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    // A window of the chat bar's size, named "Norvik" when its name reads as
    // plain text.
    bool is_chat_bar(Window w) {
        char* name = nullptr;
        const bool other_name = XFetchName(dpy_, w, &name) && name && std::strcmp(name, "Norvik") != 0;
        if (name) XFree(name);
        if (other_name) return false;
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        if (!XGetGeometry(dpy_, w, &root, &x, &y, &width, &height, &border, &depth)) return false;
        return static_cast<int>(width) == kBarWidth && static_cast<int>(height) == kBarHeight;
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

// The standard tool: a plain client with its own connection that grabs
// Ctrl+Alt+G and maps its window on the press, unmaps it on the release.
class PlainClient {
public:
    explicit PlainClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
        const Window root = DefaultRootWindow(dpy_);
        window_ = XCreateSimpleWindow(dpy_, root, 100, 100, kBarWidth, kBarHeight, 0, 0, 0xffffff);
        XStoreName(dpy_, window_, "plain client");
        key_ = XKeysymToKeycode(dpy_, XK_g);
        XGrabKey(dpy_, key_, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
        XSync(dpy_, False);
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~PlainClient() {
        thread_.request_stop();
        thread_.join();
        XCloseDisplay(dpy_);
    }
    Window window() const { return window_; }

private:
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == KeyPress && ev.xkey.keycode == key_) XMapWindow(dpy_, window_);
                if (ev.type == KeyRelease && ev.xkey.keycode == key_) XUnmapWindow(dpy_, window_);
                XFlush(dpy_);
            }
            pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&pfd, 1, 50);
        }
    }

    Display* dpy_;
    Window window_ = 0;
    KeyCode key_ = 0;
    std::jthread thread_;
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

// Runs a portable copy of `exe` on the display; the chat bar timed per press.
void program_rounds(const fs::path& exe, const std::string& display, int rounds, std::vector<double>& to_bar) {
    const fs::path dir = fs::temp_directory_path() / ("norvik-shortcut-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "usb");
    fs::create_directories(dir / "home/run");
    fs::permissions(dir / "home/run", fs::perms::owner_all);
    const fs::path copy = dir / "usb/norvik";
    fs::copy_file(exe, copy);
    std::ofstream(dir / "usb/Norvik.portable");
    const fs::path home = dir / "home";
    std::vector<std::string> env_text = {"HOME=" + home.string(),
                                         "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                         "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                         "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                         "DISPLAY=" + display,
                                         "LANG=it_IT.UTF-8"};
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
    } else {
        Watcher x(display);
        x.watch_everything();
        const auto is_bar = [&](Window w) { return x.is_chat_bar(w); };
        Window bar = 0;
        const auto is_that_bar = [&](Window w) { return w == bar; };
        for (int i = 0; i <= rounds; ++i) {
            const auto sent = x.press(XK_f);
            std::optional<Clock::time_point> mapped;
            mapped = x.wait_for(
                MapNotify, [&](Window w) { return is_bar(w) ? (bar = w, true) : false; }, i == 0 ? 15s : kEventLimit);
            x.release(XK_f);
            if (!mapped) {
                if (i == 0) {
                    std::printf("programma: nessuna barra della chat mappata entro 15 s dalla pressione; "
                                "nel log la scorciatoia %s arrivata al programma (\"scorciatoia: apro la chat\")\n",
                                logged("scorciatoia: apro la chat") ? "è" : "non è");
                } else {
                    std::printf("programma: giro %d, barra non mappata\n", i);
                }
                break;
            }
            if (i > 0) to_bar.push_back(ms_between(sent, *mapped));
            // The second press closes it again.
            (void)x.press(XK_f);
            const bool gone = x.wait_for(UnmapNotify, is_that_bar).has_value();
            x.release(XK_f);
            if (!gone) {
                std::printf("programma: giro %d, la seconda pressione non ha chiuso la barra\n", i);
                break;
            }
            std::this_thread::sleep_for(50ms);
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
    std::vector<double> program_bar;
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
        if (ok && program) program_rounds(*program, display, rounds, program_bar);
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
    if (program) print_row("programma: scorciatoia -> barra della chat", program_bar);
    const double plain = p50_of(measured.plain);
    std::printf("rapporto p50 barra di prova / client semplice: %.2fx (%+.2f ms)\n", p50_of(measured.to_bar) / plain,
                p50_of(measured.to_bar) - plain);
    std::printf("p50 scorciatoia - apertura diretta: %+.2f ms (un fotogramma: 16.7 ms)\n",
                p50_of(measured.to_bar) - p50_of(measured.direct));
    if (!program_bar.empty()) {
        std::printf("rapporto p50 programma / client semplice: %.2fx\n", p50_of(program_bar) / plain);
    }
    return 0;
}
