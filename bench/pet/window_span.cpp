// What a window's programs cost over a span, told apart by what the window
// did meanwhile: every quarter of a second the window's place on the screen
// is read, and the quarter counts as "moving" when the window moved in it,
// "standing" when it stayed shown in one place, "hidden" when it was not
// shown. For each kind: its seconds, the processor time of each group of
// processes (a process and all its descendants, every thread, as the kernel
// accounts it to the nanosecond) as a share of one core, the frames the
// window drew, the X server's damage reports on it and the window's moves.
// A frame the toolkit draws into a moving window reaches the X server as two
// updates a fraction of a millisecond apart, its paint and the copy the
// server makes of the window as it moves (with a compositing manager); how
// many damage reports that makes depends on whether this program's
// acknowledgement of the first came in between, so a burst of reports
// within a few milliseconds counts as one frame.
// At the end, the threads that ran, with their share and how often they
// woke, so that what wakes a resting program can be named.
//
//   DISPLAY=:77 build/bench/pet/pet_window_span <window id> <seconds> <name>=<pids> ...
//
// <pids>: comma-separated, each a process with its descendants, "self:<pid>"
// the process alone, "below:<pid>" its descendants alone.
//
// Each kind's line reads
//   <kind> <seconds> s <total> % <name> <share> ... frames/s <rate> damage/s <rate> moves/s <rate>
// so that scripts can take its fields by position (the groups end at the
// first field ending in "/s").
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/select.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStep = std::chrono::milliseconds(250);
// Damage reports closer together than this (in the X server's milliseconds)
// belong to one frame: frames at 60 per second are 16 ms apart.
constexpr Time kFrameGapMs = 4;

struct Root {
    long pid = 0;
    bool self = true, below = true;
};

struct Group {
    std::string name;
    std::vector<Root> roots;
};

struct ThreadTime {
    std::string group, process, thread;
    long long run_ns = 0;
    long long switches = 0;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<long> numbers_in(const std::string& text) {
    std::vector<long> out;
    std::istringstream in(text);
    long v = 0;
    while (in >> v) out.push_back(v);
    return out;
}

std::vector<long> tasks_of(long pid) {
    std::vector<long> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') out.push_back(std::atol(e->d_name));
        }
        closedir(d);
    }
    return out;
}

// The process and its descendants, as they are now.
void with_descendants(long pid, std::set<long>& out) {
    if (!out.insert(pid).second) return;
    for (long task : tasks_of(pid)) {
        const auto path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(task) + "/children";
        for (long child : numbers_in(read_all(path))) with_descendants(child, out);
    }
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

long long switches_of(const std::string& status) {
    long long sum = 0;
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
            sum += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
    }
    return sum;
}

// Every thread of every group, by its thread id. `detail` reads the names and
// the switches as well, which only the first and the last reading need.
std::map<long, ThreadTime> read_threads(const std::vector<Group>& groups, bool detail) {
    std::map<long, ThreadTime> out;
    for (const auto& g : groups) {
        std::set<long> pids;
        for (const Root& root : g.roots) {
            std::set<long> tree;
            with_descendants(root.pid, tree);
            if (!root.self) tree.erase(root.pid);
            if (!root.below) tree = {root.pid};
            pids.insert(tree.begin(), tree.end());
        }
        for (long pid : pids) {
            const std::string base = "/proc/" + std::to_string(pid);
            const std::string process = detail ? trimmed(read_all(base + "/comm")) : std::string();
            for (long task : tasks_of(pid)) {
                const std::string t = base + "/task/" + std::to_string(task);
                const auto sched = numbers_in(read_all(t + "/schedstat"));
                if (sched.empty()) continue;
                ThreadTime& tt = out[task];
                tt.group = g.name;
                tt.run_ns = sched[0];
                if (detail) {
                    tt.process = process;
                    tt.thread = trimmed(read_all(t + "/comm"));
                    tt.switches = switches_of(read_all(t + "/status"));
                }
            }
        }
    }
    return out;
}

// Processor time per group between two readings, of the threads in both.
std::map<std::string, long long> spent(const std::map<long, ThreadTime>& a, const std::map<long, ThreadTime>& b) {
    std::map<std::string, long long> out;
    for (const auto& [tid, later] : b) {
        const auto it = a.find(tid);
        if (it != a.end()) out[later.group] += later.run_ns - it->second.run_ns;
    }
    return out;
}

struct Place {
    bool shown = false;
    int x = 0, y = 0;
    bool operator==(const Place&) const = default;
};

Place place_of(Display* dpy, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return {};
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {true, x, y};
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

enum Kind { moving, standing, hidden, kinds };
constexpr std::array<const char*, kinds> kKindNames{"moving", "standing", "hidden"};

struct Tally {
    double seconds = 0;
    long frames = 0, damages = 0, moves = 0;
    std::map<std::string, long long> ns;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "use: pet_window_span <window id> <seconds> <name>=<pids> ...\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double seconds = std::atof(argv[2]);
    std::vector<Group> groups;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) return 2;
        Group g{arg.substr(0, eq), {}};
        std::istringstream pids(arg.substr(eq + 1));
        std::string pid;
        while (std::getline(pids, pid, ',')) {
            Root root;
            if (pid.starts_with("self:")) root.below = false;
            if (pid.starts_with("below:")) root.self = false;
            root.pid = std::atol(pid.substr(pid.find(':') + 1).c_str());
            g.roots.push_back(root);
        }
        groups.push_back(std::move(g));
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "pet_window_span: no display\n");
        return 2;
    }
    // The window may go while it is watched; that is only "hidden".
    XSetErrorHandler(ignore_errors);
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(dpy, &event_base, &error_base)) {
        std::fprintf(stderr, "pet_window_span: the X server has no damage extension\n");
        return 2;
    }
    XSelectInput(dpy, window, StructureNotifyMask);
    const Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
    XSync(dpy, False);

    std::array<Tally, kinds> tally;
    const auto first = read_threads(groups, true);
    auto before = first;
    Place was = place_of(dpy, window);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto step_start = start;
    long frames = 0, damages = 0, moves = 0;
    std::optional<Time> last_damage;
    for (auto next = start + kStep;; next += kStep) {
        for (;;) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == event_base + XDamageNotify) {
                    const Time at = reinterpret_cast<XDamageNotifyEvent&>(e).timestamp;
                    if (!last_damage || at - *last_damage >= kFrameGapMs) ++frames;
                    last_damage = at;
                    ++damages;
                    XDamageSubtract(dpy, damage, None, None);
                } else if (e.type == ConfigureNotify) {
                    ++moves;
                }
            }
            const auto left = next - Clock::now();
            if (left <= Clock::duration::zero()) break;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(dpy), &fds);
            select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
        }
        const auto now = Clock::now();
        const Place is = place_of(dpy, window);
        const auto after = read_threads(groups, false);
        const Kind kind = !is.shown ? hidden : (moves > 0 || !(is == was)) ? moving : standing;
        Tally& t = tally[kind];
        t.seconds += std::chrono::duration<double>(now - step_start).count();
        t.frames += frames;
        t.damages += damages;
        t.moves += moves;
        for (const auto& [name, ns] : spent(before, after)) t.ns[name] += ns;
        before = after;
        was = is;
        step_start = now;
        frames = 0;
        damages = 0;
        moves = 0;
        if (now >= end) break;
    }
    const auto last = read_threads(groups, true);
    const double span = std::chrono::duration<double>(Clock::now() - start).count();

    const auto share = [](long long ns, double s) { return s > 0 ? static_cast<double>(ns) / 1e9 / s * 100.0 : 0.0; };
    for (int k = 0; k < kinds; ++k) {
        const Tally& t = tally[k];
        long long all = 0;
        for (const auto& [name, ns] : t.ns) all += ns;
        std::printf("%-8s %8.2f s %7.3f %%", kKindNames[k], t.seconds, share(all, t.seconds));
        for (const auto& g : groups) {
            const auto it = t.ns.find(g.name);
            std::printf(" %s %.3f", g.name.c_str(), share(it == t.ns.end() ? 0 : it->second, t.seconds));
        }
        const auto rate = [&](long n) { return t.seconds > 0 ? static_cast<double>(n) / t.seconds : 0.0; };
        std::printf(" frames/s %.2f damage/s %.2f moves/s %.2f\n", rate(t.frames), rate(t.damages), rate(t.moves));
    }
    // The threads that ran over the whole span, the busiest first.
    std::vector<std::pair<long long, std::string>> rows;
    for (const auto& [tid, later] : last) {
        const auto it = first.find(tid);
        if (it == first.end()) continue;
        const long long ns = later.run_ns - it->second.run_ns;
        const long long wakes = later.switches - it->second.switches;
        if (ns <= 0 && wakes <= 0) continue;
        char row[200];
        std::snprintf(row, sizeof row, "  %-8s %-16s %-16s %7.3f %% %7.1f wakes/s", later.group.c_str(),
                      later.process.c_str(), later.thread.c_str(), share(ns, span),
                      static_cast<double>(wakes) / span);
        rows.emplace_back(ns, row);
    }
    std::sort(rows.rbegin(), rows.rend());
    std::printf("threads over %.1f s:\n", span);
    for (const auto& [ns, row] : rows) std::printf("%s\n", row.c_str());
    XCloseDisplay(dpy);
    return 0;
}
