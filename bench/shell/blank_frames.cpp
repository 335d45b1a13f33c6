// Whether a page window ever reaches the screen before its page: the real
// program started afresh (so it opens its welcome window), its window's area
// read back from the screen as the compositing manager shows it, as often as
// the X server answers, from the start until the page has been on screen for
// a while. Each sample is the desktop as it was before the start, the page's
// content, or blank: one colour over the whole area (the engine's white
// ground, the toolkit's window ground), which the user sees as a flash.
//
//   bench/shell/blank_frames.sh [build dir] [runs] [load]   (its own X server)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>


#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "desktop_program.h"

namespace {

using norvik::bench::start_quiet;
using norvik::bench::stop_politely;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A page window: any window of the program at least this large (the pet and
// its bubble are smaller).
constexpr int kPageWindowMin = 300;
// One colour over this share of the area is no page.
constexpr double kBlankShare = 0.99;
// The page is on screen for good after this long without a blank sample.
constexpr auto kContentFor = 1500ms;

using Area = norvik::bench::ShownWindow;

// The viewable page window of `pid`, where it is on the screen.
std::optional<Area> find_page_window(Display* dpy, Window under, long pid, Atom net_wm_pid) {
    return norvik::bench::find_shown_window(dpy, under, pid, net_wm_pid, [](int width, int height) {
        return width >= kPageWindowMin && height >= kPageWindowMin;
    });
}

enum class Seen { desktop, blank, content };

struct Sample {
    double ms;
    Seen seen;
    unsigned long colour;  // the area's commonest colour
};

// What the screen shows over `area`, beside the desktop before the start.
std::optional<Sample> sample(Display* dpy, const Area& area, XImage* desktop, Clock::time_point t0) {
    const Window root = DefaultRootWindow(dpy);
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    const int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
    const int x1 = std::min(sw, area.x + area.width), y1 = std::min(sh, area.y + area.height);
    if (x1 - x0 < kPageWindowMin / 2 || y1 - y0 < kPageWindowMin / 2) return std::nullopt;
    XImage* img = XGetImage(dpy, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!img) return std::nullopt;
    std::unordered_map<unsigned long, long> counts;
    long as_desktop = 0;
    for (int y = 0; y < y1 - y0; ++y) {
        for (int x = 0; x < x1 - x0; ++x) {
            const unsigned long p = XGetPixel(img, x, y) & 0xffffff;
            ++counts[p];
            if (p == (XGetPixel(desktop, x0 + x, y0 + y) & 0xffffff)) ++as_desktop;
        }
    }
    XDestroyImage(img);
    const long all = static_cast<long>(x1 - x0) * (y1 - y0);
    const auto top = std::max_element(counts.begin(), counts.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
    Sample s{ms, Seen::content, top->first};
    if (as_desktop >= all * kBlankShare) s.seen = Seen::desktop;
    else if (top->second >= all * kBlankShare) s.seen = Seen::blank;
    return s;
}

struct Run {
    std::vector<Sample> samples;
    bool finished = false;  // the page stayed on screen long enough
};

Run one_start(Display* dpy, const std::string& program) {
    const Window root = DefaultRootWindow(dpy);
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    XImage* desktop = XGetImage(dpy, root, 0, 0, sw, sh, AllPlanes, ZPixmap);
    const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Run run;
    const auto t0 = Clock::now();
    const pid_t pid = start_quiet({program});
    if (pid < 0 || !desktop) return run;
    std::optional<Clock::time_point> content_since;
    while (Clock::now() - t0 < 120s) {
        const auto area = find_page_window(dpy, root, pid, net_wm_pid);
        const auto s = area ? sample(dpy, *area, desktop, t0) : std::nullopt;
        if (!s) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        run.samples.push_back(*s);
        if (s->seen != Seen::content) content_since.reset();
        else if (!content_since) content_since = Clock::now();
        if (content_since && Clock::now() - *content_since >= kContentFor) {
            run.finished = true;
            break;
        }
    }
    stop_politely(pid);
    XDestroyImage(desktop);
    return run;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while the tree is walked

// An empty home for a first start. Helpers of the program just ended may
// still write into the old one for a moment.
void clear_home(const std::filesystem::path& home) {
    std::error_code ec;
    for (int i = 0; i < 100; ++i) {
        std::filesystem::remove_all(home, ec);
        if (!ec) break;
        std::this_thread::sleep_for(100ms);
    }
    std::filesystem::create_directories(home);
}

// Whether the program logged that it showed a window its page had not drawn.
bool shown_anyway(const std::filesystem::path& home) {
    std::ifstream in(home / ".local/share/com.quarnet.norvik/logs/norvik.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("la mostro comunque") != std::string::npos;
}

// The compositing manager paints the desktop once it has started: the
// desktop to compare with is the one it shows steadily.
void wait_for_steady_desktop(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    std::string before;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(200ms);
        XImage* img = XGetImage(dpy, root, 0, 0, sw, sh, AllPlanes, ZPixmap);
        if (!img) continue;
        std::string now(img->data, static_cast<std::size_t>(img->bytes_per_line) * sh);
        XDestroyImage(img);
        if (i > 0 && now == before) return;
        before = std::move(now);
    }
}

}  // namespace

struct Tally {
    int flashed = 0, unfinished = 0, anyway = 0, runs = 0;
    long blank_samples = 0, all_samples = 0;
};

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "use: shell_blank_frames <home for each start> <runs> <norvik>...\n");
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    const std::vector<std::string> programs(argv + 3, argv + argc);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "shell_blank_frames: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    wait_for_steady_desktop(dpy);
    std::vector<Tally> tallies(programs.size());
    for (int i = 0; i < runs; ++i) {
        // Several programs take turns, so each meets the same load.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(i)) % programs.size();
            Tally& t = tallies[which];
            // A first start: no settings, no data; the program opens its welcome.
            clear_home(home);
            const Run run = one_start(dpy, programs[which]);
            const auto is_blank = [](const Sample& s) { return s.seen == Seen::blank; };
            const long blank = std::count_if(run.samples.begin(), run.samples.end(), is_blank);
            const auto first_content = std::find_if(run.samples.begin(), run.samples.end(),
                                                    [](const Sample& s) { return s.seen == Seen::content; });
            std::printf("  %s, run %2d: %4zu samples, %3ld blank", programs[which].c_str(), i + 1, run.samples.size(),
                        blank);
            if (blank) {
                const auto first = std::find_if(run.samples.begin(), run.samples.end(), is_blank);
                const auto last = std::find_if(run.samples.rbegin(), run.samples.rend(), is_blank);
                std::printf(" (#%06lx, %.0f to %.0f ms)", first->colour, first->ms, last->ms);
            }
            if (first_content != run.samples.end()) std::printf(", page on screen at %.0f ms", first_content->ms);
            if (!run.finished) std::printf(", the page never stayed on screen");
            const bool anyway = shown_anyway(home);
            if (anyway) std::printf(", shown before its page had drawn (the program says so)");
            std::printf("\n");
            std::fflush(stdout);
            ++t.runs;
            t.flashed += blank > 0;
            t.unfinished += !run.finished;
            t.anyway += anyway;
            t.blank_samples += blank;
            t.all_samples += static_cast<long>(run.samples.size());
        }
    }
    bool clean = true;
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const Tally& t = tallies[k];
        std::printf("%s: first starts with a blank window on screen: %d of %d (%ld blank samples of %ld)", programs[k].c_str(),
                    t.flashed, t.runs, t.blank_samples, t.all_samples);
        if (t.unfinished) std::printf("; page never stayed on screen: %d", t.unfinished);
        if (t.anyway) std::printf("; shown before its page had drawn: %d", t.anyway);
        std::printf("\n");
        clean = clean && !t.flashed && !t.unfinished;
    }
    XCloseDisplay(dpy);
    return clean ? 0 : 1;
}
