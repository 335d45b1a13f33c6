// Start to first frame, read back from the X server: the real program until
// its pet window shows the pet's fur, beside the shell alone until the same
// kind of window shows its plain test page (the red square), and beside an
// independent plain WebKitGTK window (none of our code) until it shows the
// same square. Runs alternate between them so all meet the same machine
// load; the figures are per run. Each program is ended with SIGTERM before
// the next start.
//
// Where the program's start goes: the moments it logs (the process began,
// the setup step ended, the pet window was shown) and those its pet page logs
// (the document read, the rig built from the skin, its first frame), each
// from the start of the process, beside the first frame read back.
//
//   bench/pet/first_frame.sh [build dir] [runs]   (starts its own X server)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "desktop_program.h"

namespace {

using norvik::bench::start_quiet;
using norvik::bench::stop_politely;
using norvik::bench::window_pid;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Target {
    const char* name;
    std::vector<std::string> argv;
    int width, height;
    std::function<bool(int r, int g, int b)> ink;  // a pixel of the expected picture
    int enough;                                    // that many of them
    std::string log;                               // the program's log, where it notes its start
};

// The start's moments the program logs, in milliseconds since 1970.
constexpr std::array<const char*, 6> kPhaseNames{"process began", "setup step done", "pet window shown",
                                                 "page document read", "page skin and rig", "page first frame"};
using Phases = std::array<double, kPhaseNames.size()>;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool page_logged(const std::string& log) { return read_file(log).find("zirla: tempi di avvio") != std::string::npos; }

// The last start's moments in the log, as milliseconds after `spawned`.
std::optional<Phases> phases_in(const std::string& log, double spawned) {
    const std::string text = read_file(log);
    const std::regex native(R"(avvio: processo partito a (\d+) ms, preparazione finita a (\d+) ms)");
    const std::regex shown(R"(avvio: zirla mostrata a (\d+) ms)");
    const std::regex page(R"(zirla: tempi di avvio in ms: documento (\d+), skin (\d+), primo fotogramma (\d+))");
    std::smatch m;
    Phases out{};
    if (!std::regex_search(text, m, native)) return std::nullopt;
    out[0] = std::stod(m[1]) - spawned;
    out[1] = std::stod(m[2]) - spawned;
    if (!std::regex_search(text, m, shown)) return std::nullopt;
    out[2] = std::stod(m[1]) - spawned;
    if (!std::regex_search(text, m, page)) return std::nullopt;
    for (int i = 0; i < 3; ++i) out[3 + i] = std::stod(m[i + 1]) - spawned;
    return out;
}

double since_1970_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The window of `pid` with the given size anywhere in the tree.
Window find_window(Display* dpy, Window under, long pid, int width, int height, Atom net_wm_pid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (window_pid(dpy, children[i], net_wm_pid) == pid && XGetWindowAttributes(dpy, children[i], &a) &&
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

struct Run {
    std::optional<double> ms;      // start to the first frame showing the picture
    std::optional<Phases> phases;  // the moments the program logged, when it keeps a log
};

// One start; no figure when the picture did not come within two minutes.
Run first_frame(Display* dpy, const Target& t) {
    const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    if (!t.log.empty()) std::filesystem::remove(t.log);
    const double spawned = since_1970_ms();
    const auto t0 = Clock::now();
    const pid_t pid = start_quiet(t.argv);
    if (pid < 0) return {};
    Run run;
    Window w = 0;
    while (Clock::now() - t0 < 120s) {
        if (!w) w = find_window(dpy, DefaultRootWindow(dpy), pid, t.width, t.height, net_wm_pid);
        if (w && ink_pixels(dpy, w, t) >= t.enough) {
            run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    // Outside the timing: the page notes its moments just after its first frame.
    const auto asked = Clock::now();
    while (run.ms && !t.log.empty() && !page_logged(t.log) && Clock::now() - asked < 20s) {
        std::this_thread::sleep_for(20ms);
    }
    stop_politely(pid);
    if (!t.log.empty()) run.phases = phases_in(t.log, spawned);
    return run;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while the tree is walked

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "use: pet_first_frame_bench <norvik> <shell_test_page_start> <web data> "
                             "<plain_webkit_window> [runs] [norvik's log] [another norvik build]\n");
        return 2;
    }
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 40;
    const std::string program_log = argc > 6 ? argv[6] : "";
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "pet_first_frame_bench: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    // The pet's red fur, as the program's display test reads it; the test page's pure red square.
    const Target pet{"program: pet's first frame", {argv[1]}, 120, 150,
                     [](int r, int g, int b) { return r > 170 && g > 50 && g < 150 && b < 100; }, 120 * 150 / 10,
                     program_log};
    const auto red_square = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    const Target page{"shell alone: plain test page", {argv[2], argv[3]}, 160, 200, red_square, 40 * 40 / 2, ""};
    const Target plain{"plain WebKitGTK window", {argv[4]}, 160, 200, red_square, 40 * 40 / 2, ""};
    // Another build of the program, to compare two builds under the same load.
    Target other = pet;
    other.name = "other build: pet's first frame";
    if (argc > 7) other.argv = {argv[7]};
    std::vector<const Target*> targets{&pet, &page, &plain};
    if (argc > 7) targets.push_back(&other);

    // One start of each first: the program installs its skin and data folder.
    for (const Target* t : targets) {
        if (!first_frame(dpy, *t).ms) {
            std::fprintf(stderr, "pet_first_frame_bench: %s never drew its first frame\n", t->name);
            return 1;
        }
    }
    std::vector<double> pet_ms, page_ms, plain_ms, other_ms;
    std::array<std::vector<double>, kPhaseNames.size()> phases, other_phases;
    int missed = 0;
    for (int i = 0; i < runs; ++i) {
        // Turning which goes first spreads any drift in the load over all.
        std::vector<const Target*> order = targets;
        std::rotate(order.begin(), order.begin() + i % static_cast<int>(order.size()), order.end());
        for (const Target* t : order) {
            const Run run = first_frame(dpy, *t);
            auto& times = t == &pet ? pet_ms : t == &page ? page_ms : t == &plain ? plain_ms : other_ms;
            if (run.ms) times.push_back(*run.ms);
            else ++missed;
            if (run.ms && run.phases) {
                auto& into = t == &other ? other_phases : phases;
                for (std::size_t k = 0; k < kPhaseNames.size(); ++k) into[k].push_back((*run.phases)[k]);
            }
        }
        if (std::getenv("NORVIK_BENCH_VERBOSE")) {
            std::printf("  run %d: pet %.0f ms, page %.0f ms, plain WebKitGTK %.0f ms", i + 1,
                        pet_ms.empty() ? 0 : pet_ms.back(), page_ms.empty() ? 0 : page_ms.back(),
                        plain_ms.empty() ? 0 : plain_ms.back());
            if (!other_ms.empty()) std::printf(", other build %.0f ms", other_ms.back());
            if (!phases[0].empty()) {
                std::printf("; the program's moments");
                for (const auto& moment : phases) std::printf(" %.0f", moment.back());
            }
            std::printf("\n");
        }
    }
    std::printf("start to first frame, %d alternating runs of each, read back from the X server\n", runs);
    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-34s p50 %7.1f  p99 %7.1f  min %7.1f  max %7.1f ms  (%zu runs)\n", what, percentile(v, .5),
                    percentile(v, .99), percentile(v, 0), percentile(v, 1), v.size());
    };
    line(pet.name, pet_ms);
    line(page.name, page_ms);
    line(plain.name, plain_ms);
    auto ratio = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
        std::printf("  ratio %s: p50 %.2f, p99 %.2f\n", what, percentile(a, .5) / percentile(b, .5),
                    percentile(a, .99) / percentile(b, .99));
    };
    ratio("program / plain WebKitGTK window", pet_ms, plain_ms);
    ratio("shell alone / plain WebKitGTK window", page_ms, plain_ms);
    ratio("program / shell alone", pet_ms, page_ms);
    if (!other_ms.empty()) {
        line(other.name, other_ms);
        ratio("other build / plain WebKitGTK window", other_ms, plain_ms);
        ratio("other build / shell alone", other_ms, page_ms);
    }
    auto where = [&](const char* who, const auto& from, const std::vector<double>& read_back) {
        if (from[0].empty()) return;
        std::printf("where %s start goes, ms from the start of its process (%zu runs)\n", who, from[0].size());
        for (std::size_t k = 0; k < kPhaseNames.size(); ++k) {
            std::printf("  %-34s p50 %7.1f  p99 %7.1f\n", kPhaseNames[k], percentile(from[k], .5),
                        percentile(from[k], .99));
        }
        std::printf("  %-34s p50 %7.1f  p99 %7.1f\n", "first frame read back", percentile(read_back, .5),
                    percentile(read_back, .99));
    };
    where("the program's", phases, pet_ms);
    where("the other build's", other_phases, other_ms);
    if (missed) std::printf("  starts without a first frame within 2 min: %d\n", missed);
    XCloseDisplay(dpy);
    return missed ? 1 : 0;
}
