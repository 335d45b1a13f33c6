// Figures of the pet's motion on a real display (not a test): during a long
// walk, the window moves the X server carries out per second against the
// display's refresh rate, how many arrive late, and the engine's own time
// per frame against the frame interval.
//
//   DISPLAY=:77 build/bench/pet/pet_motion_bench [seconds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "accepted_paths/accepted_paths.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "pet/engine/engine.h"
#include "pet/app_voice.h"
#include "pet/moves/moves.h"
#include "pet/window/shell_windows.h"
#include "pet/window_ops.h"
#include "shell/embedded_assets.h"
#include "shell/engine_defaults.h"
#include "shell/shell.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {
using namespace norvik;
using Clock = std::chrono::steady_clock;

// Converts to fractional milliseconds, so sub-millisecond gaps keep their decimals instead of
// being cut to whole units.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's samples in time order. The rank is cut
// down to a whole index without interpolation: with 10 values, p = 0.99 gives 8.91, hence index 8,
// the second largest. No samples give 0, so a run without moves still prints.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The clock belongs to the calling thread, so a difference of two readings means something only
// when both are taken on the same thread.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The window layer with a stopwatch: the engine's work between two frame
// waits, in wall time and in the engine thread's CPU time.
class TimedWindows final : public pet::PetWindows {
public:
    explicit TimedWindows(pet::PetWindows& inner) : in_(inner) {}
    // One entry in each per measured interval. They are plain vectors filled by the thread that
    // calls wait_frame, and main reads them only after joining the engine thread.
    std::vector<double> wall_ms, cpu_ms;
    std::atomic<int> ticks{0};

    // The calls from here to emit pass straight through. Made between two frame waits, their time
    // is part of the engine's wall sample for that frame.
    bool exists(std::string_view l) override { return in_.exists(l); }
    std::optional<bool> visible(std::string_view l) override { return in_.visible(l); }
    pet::WindowResult show(std::string_view l) override { return in_.show(l); }
    pet::WindowResult hide(std::string_view l) override { return in_.hide(l); }
    pet::WindowResult move(std::string_view l, std::int32_t x, std::int32_t y) override { return in_.move(l, x, y); }
    pet::WindowResult resize(std::string_view l, std::int32_t w, std::int32_t h) override { return in_.resize(l, w, h); }
    pet::WindowResult close(std::string_view l) override { return in_.close(l); }
    std::optional<platform::Rect> geometry(std::string_view l) override { return in_.geometry(l); }
    std::optional<platform::Rect> settled_geometry(std::string_view l) override { return in_.settled_geometry(l); }
    std::optional<double> dpi(std::string_view l) override { return in_.dpi(l); }
    std::string describe_native(std::string_view l) override { return in_.describe_native(l); }
    pet::WindowResult emit(std::string_view e, const nlohmann::json& p) override { return in_.emit(e, p); }
    // Switching frames off ends the current measurement, so the idle time until the next
    // wait_frame is not recorded as one huge frame.
    void frames(bool on) override {
        in_.frames(on);
        if (!on) measuring_ = false;
    }
    // Closes the sample that began when the previous wait returned, then waits, then starts the
    // next one. The wait itself is therefore in neither figure. The first wait after construction
    // or after frames(false) has no start to measure from and records nothing.
    bool wait_frame(pet::Instant deadline) override {
        if (measuring_) {
            wall_ms.push_back(ms(Clock::now() - woke_));
            cpu_ms.push_back(thread_cpu_ms() - woke_cpu_);
        }
        const bool ticked = in_.wait_frame(deadline);
        // A wait that ends without a tick is not counted here, yet it still restarts the
        // stopwatch, so the number of samples can differ from ticks.
        if (ticked) ++ticks;
        woke_ = Clock::now();
        woke_cpu_ = thread_cpu_ms();
        measuring_ = true;
        return ticked;
    }

private:
    pet::PetWindows& in_;
    // woke_ and woke_cpu_ hold a valid start only while measuring_ is true.
    Clock::time_point woke_{};
    double woke_cpu_ = 0;
    bool measuring_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
    if (!shell::display_configured()) {
        std::fprintf(stderr, "needs a display (DISPLAY)\n");
        return 1;
    }
    // The program's engine variables, so that the figures are the program's.
    shell::set_engine_defaults();
    Runtime runtime(1, 1);
    ManagedStates states;
    commands::CommandTable table(runtime, states);
    const auto config = shell::build_app_context(shell::program_assets());
    shell::ShellOptions options;
    // Only the address is stored, so config has to stay alive in main beside the shell.
    options.config = &config;
    options.web_data = shell::web_data_folders(std::filesystem::temp_directory_path() / "norvik-pet-bench");
    options.invoke = [&](commands::PageCall&& call) { return table.dispatch(std::move(call)); };
    auto sh = shell::Shell::create(std::move(options));
    if (!sh) {
        std::fprintf(stderr, "%s\n", sh.error().c_str());
        return 1;
    }
    auto& shell = **sh;
    shell.create_declared_windows();
    // Turns GLib's default main loop for the given time without blocking, and naps 200 µs when
    // nothing was ready so as not to spin. The time is checked between iterations, so a slow
    // handler can overrun it.
    auto pump = [](Clock::duration d) {
        const auto until = Clock::now() + d;
        while (Clock::now() < until) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
        }
    };

    const auto snapshot = platform::start_monitor_snapshot();
    const auto desktop = platform::open_desktop(snapshot);
    pet::ShellPetWindows shell_windows(shell, *desktop);
    // The app is given this wrapper instead of shell_windows, which is how the frame waits made
    // through it reach the stopwatch.
    TimedWindows windows(shell_windows);
    pet::PetStateCell state;
    pet::AppVoice voice;
    pet::SystemClock clock;
    PetConfig settings;
    pet::PetApp app(state, windows, *desktop, voice, clock, [&] { return settings; });
    // App and voice refer to each other: the app's constructor takes the voice, so the voice can
    // be given the app only afterwards.
    voice.attach(app);
    // The same 0.75 divides the walking speed further down; change both together.
    pet::apply_pet_size(app, 0.75);
    pet::place_pet_initially(app);
    pet::set_pet_visible(app, true);
    // Lets the toolkit handle the work queued by creating, sizing and showing the window before
    // its X id is asked for.
    pump(std::chrono::milliseconds(1500));

    // The X server's own account of the moves: one ConfigureNotify each.
    Display* watch = XOpenDisplay(nullptr);
    const Window pet_window = *shell.x11_window("wisp");
    // Event masks are kept per client, so selecting on this separate connection leaves the
    // toolkit's own selection on the window alone.
    XSelectInput(watch, pet_window, StructureNotifyMask);
    std::vector<Clock::time_point> moves;
    std::atomic<bool> walking{true};
    std::thread counter([&] {
        // A value no real position has, so the first event is recorded as a move.
        int last_x = INT32_MIN;
        while (walking) {
            while (XPending(watch)) {
                XEvent ev;
                XNextEvent(watch, &ev);
                if (ev.type == ConfigureNotify) {
                    Window child = 0;
                    int rx = 0, ry = 0;
                    // A ConfigureNotify may give a position relative to a window manager's frame,
                    // so the position on the root window is asked for instead. It is the current
                    // one: events drained together that find the same x count as one move, and
                    // changes of height or y alone count as none.
                    XTranslateCoordinates(watch, pet_window, DefaultRootWindow(watch), 0, 0, &rx, &ry, &child);
                    if (rx != last_x) moves.push_back(Clock::now());
                    last_x = rx;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    const auto work = desktop->monitors().at(0).work;
    // Screen pixels divided by the pet's scale give skin pixels: a 1920 px work area over 12 s
    // gives 1720 / 0.75 / 12, about 191 skin px/s.
    const double speed = (work.width - 200) / 0.75 / seconds;  // skin px/s for the whole width
    const auto start = Clock::now();
    // The walk blocks until it is done, so it has its own thread while main keeps the GLib loop
    // turning.
    std::thread engine_thread([&] {
        pet::Channel channel = pet::make_channel();
        const auto random = pet::system_random();
        pet::Engine e(app, *channel.inbox, *random);
        pet::prepare_engine(e);
        pet::walk_on_floor(e, work.x + 10, 400.0);  // to the left end first
        // Drops the samples of the approach, so the figures cover the long walk alone.
        windows.wall_ms.clear();
        windows.cpu_ms.clear();
        windows.ticks = 0;
        moves.clear();
        const auto walk_start = Clock::now();
        pet::walk_on_floor(e, work.x + work.width - 130, speed);
        const double walked = std::chrono::duration<double>(Clock::now() - walk_start).count();
        std::printf("walk: %.1f s at %.0f skin px/s\n", walked, speed);
        // Ends both main's pumping loop and the counter's polling loop.
        walking = false;
    });
    while (walking) pump(std::chrono::milliseconds(5));
    // Both threads must have ended before their vectors are read below.
    engine_thread.join();
    counter.join();
    (void)start;

    // The display's refresh interval as the toolkit's frame clock knows it.
    gint64 refresh_us = 16667, presentation = 0;
    // If the window or its frame clock is not found, the interval stays at 16667 µs, about 60 Hz.
    if (GdkWindow* w = gdk_x11_window_lookup_for_display(gdk_display_get_default(), pet_window)) {
        if (GdkFrameClock* fc = gdk_window_get_frame_clock(w)) {
            gdk_frame_clock_get_refresh_info(fc, g_get_monotonic_time(), &refresh_us, &presentation);
        }
    }
    const double refresh_hz = 1e6 / static_cast<double>(refresh_us);
    std::vector<double> intervals;
    for (std::size_t i = 1; i < moves.size(); ++i) intervals.push_back(ms(moves[i] - moves[i - 1]));
    const double span = moves.size() > 1 ? std::chrono::duration<double>(moves.back() - moves.front()).count() : 0;
    // n moves enclose n - 1 intervals: 601 moves over 10 s are 60 moves/s, not 60.1.
    const double moves_per_s = span > 0 ? static_cast<double>(moves.size() - 1) / span : 0;
    const double frame_ms = 1000.0 / refresh_hz;
    // At 60 Hz the limit is 25 ms: a gap of 20 ms passes as jitter, while one skipped frame, about
    // 33 ms, is late.
    const auto late = std::count_if(intervals.begin(), intervals.end(), [&](double v) { return v > 1.5 * frame_ms; });

    std::printf("\nwindow moves carried out by the X server during the walk\n");
    std::printf("  %zu moves in %.2f s: %.1f moves/s; display refresh %.1f Hz; ratio %.1f %%\n", moves.size(), span,
                moves_per_s, refresh_hz, 100.0 * moves_per_s / refresh_hz);
    std::printf("  interval between moves: p50 %.2f ms, p99 %.2f ms (frame %.2f ms); late (> 1.5 frames) %.2f %%\n",
                percentile(intervals, 0.5), percentile(intervals, 0.99), frame_ms,
                intervals.empty() ? 0.0 : 100.0 * static_cast<double>(late) / static_cast<double>(intervals.size()));
    std::printf("  frame ticks from the pet window: %d\n", windows.ticks.load());
    std::printf("\nengine time per frame (between two frame waits), %zu frames\n", windows.wall_ms.size());
    // The shares are of one refresh interval: 0.5 ms at 60 Hz is 3 %.
    std::printf("  wall: p50 %.3f ms, p99 %.3f ms = %.2f %% / %.2f %% of the frame interval\n",
                percentile(windows.wall_ms, 0.5), percentile(windows.wall_ms, 0.99),
                100.0 * percentile(windows.wall_ms, 0.5) / frame_ms, 100.0 * percentile(windows.wall_ms, 0.99) / frame_ms);
    std::printf("  engine thread CPU: p50 %.3f ms, p99 %.3f ms = %.2f %% / %.2f %% of the frame interval\n",
                percentile(windows.cpu_ms, 0.5), percentile(windows.cpu_ms, 0.99),
                100.0 * percentile(windows.cpu_ms, 0.5) / frame_ms, 100.0 * percentile(windows.cpu_ms, 0.99) / frame_ms);
    shell_windows.close_all();
    XCloseDisplay(watch);
    return 0;
}
