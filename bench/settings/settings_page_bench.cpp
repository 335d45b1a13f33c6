// The settings page in the real shell on a display (not a test), beside a
// blank page in the same window: the time from the native open until every
// tab is built (the blank page: until it has loaded), the processor time of
// the program and its web processes over the first 5 s after the open (load,
// first paints and all), and while the open page sits idle.
//
//   DISPLAY=:77 build/bench/settings/settings_page_bench [opens] [idle seconds, in spans of 30] [rounds of 5 s]
// A count of 0 leaves its part out.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <glib.h>

#include "app/settings/settings_wiring.h"
#include "side_by_side.h"
#include "commands/dispatcher.h"
#include "core/language.h"
#include "core/runtime.h"
#include "desktop/host/shell_window_host.h"
#include "desktop/menu/tool_windows.h"
#include "settings/config_file.h"
#include "shell/embedded_assets.h"
#include "shell/engine_defaults.h"
#include "shell/shell.h"
#include "shell/web_host.h"

namespace norvik::shell {
AssetTable bench_assets();
}

namespace {
using namespace norvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    }
    return true;
}

bool holds(shell::Shell& sh, const std::string& label, const std::string& body) {
    std::optional<shell::ScriptResult> r;
    sh.call_page_function(label, body, {}, [&](shell::ScriptResult x) { r = std::move(x); });
    pump_until([&] { return r.has_value(); }, std::chrono::seconds(30));
    return r && *r && (*r)->is_boolean() && (*r)->get<bool>();
}

// Where an open spent its time inside the page, on the page's own clock: the
// document fetched, its scripts run (DOMContentLoaded waits for every module),
// the readiness check first holding, and the first frame drawn after that.
struct PagePhases {
    double fetched = 0, scripts = 0, ready = 0, drawn = 0;
};

// Notes the page's clock when the check first holds, and after the next
// frame has been drawn (a task queued from that frame's animation callback).
std::string noting_ready(const std::string& check) {
    return "const ok = (() => { " + check +
           " })();"
           "if (ok && !window.__benchReady) {"
           "  window.__benchReady = performance.now();"
           "  requestAnimationFrame(() => setTimeout(() => { window.__benchDrawn = performance.now(); }, 0));"
           "}"
           "return ok;";
}

std::optional<PagePhases> phases_of(shell::Shell& sh) {
    const std::string body =
        "if (!window.__benchDrawn) return '';"
        "const n = performance.getEntriesByType('navigation')[0];"
        "return JSON.stringify({ fetched: n.responseEnd, scripts: n.domContentLoadedEventEnd,"
        " ready: window.__benchReady, drawn: window.__benchDrawn,"
        " marks: performance.getEntriesByType('mark').map(m => m.name + '=' + Math.round(m.startTime)).join(' ') });";
    std::optional<shell::ScriptResult> r;
    const auto ask = [&] {
        r.reset();
        sh.call_page_function("settings", body, {}, [&](shell::ScriptResult x) { r = std::move(x); });
        pump_until([&] { return r.has_value(); }, std::chrono::seconds(30));
        return r && *r && (*r)->is_string() && !(*r)->get<std::string>().empty();
    };
    if (!pump_until(ask, std::chrono::seconds(30))) return std::nullopt;
    const auto j = nlohmann::json::parse((*r)->get<std::string>(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    if (std::getenv("BENCH_MARKS")) std::fprintf(stderr, "PH %s\n", j.value("marks", std::string()).c_str());
    return PagePhases{j.value("fetched", 0.0), j.value("scripts", 0.0), j.value("ready", 0.0), j.value("drawn", 0.0)};
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The stat line of a process; empty once the process has ended (reading the
// file of a process that ends meanwhile fails, and the stream throws).
std::string stat_of(const std::string& pid) {
    try {
        std::ifstream f("/proc/" + pid + "/stat");
        return std::string((std::istreambuf_iterator<char>(f)), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

// Processor ticks of a process (user + system).
long long ticks_of(int pid) {
    const std::string text = stat_of(std::to_string(pid));
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// This process and every process below it (the web processes).
std::vector<int> family() {
    std::vector<int> out{::getpid()};
    for (std::size_t i = 0; i < out.size(); ++i) {
        DIR* d = ::opendir("/proc");
        while (dirent* e = ::readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            const std::string text = stat_of(e->d_name);
            const auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            int parent = 0;
            rest >> state >> parent;
            if (parent == out[i]) out.push_back(pid);
        }
        ::closedir(d);
    }
    return out;
}

// Lets the main loop wait for its own events for `span`, as the program does
// when nothing happens; spinning here would bury the page's own share.
void idle_for(std::chrono::milliseconds span) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(span.count()),
        +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// Processor ticks of this process and every process below it, by process.
std::map<int, long long> family_ticks() {
    std::map<int, long long> out;
    for (int p : family()) out[p] = ticks_of(p);
    return out;
}

// Processor milliseconds the family spent from `before` until now, the
// program's own and its web processes'; a process started meanwhile counts in
// full.
struct FamilyCost {
    double program = 0, web = 0;
    double total() const { return program + web; }
};

FamilyCost family_ms_since(const std::map<int, long long>& before) {
    long long own = 0, web = 0;
    for (const auto& [pid, ticks] : family_ticks()) {
        const auto was = before.find(pid);
        const long long used = std::max(0LL, ticks - (was == before.end() ? 0 : was->second));
        (pid == ::getpid() ? own : web) += used;
    }
    const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {static_cast<double>(own) * ms_per_tick, static_cast<double>(web) * ms_per_tick};
}

// Seconds of processor time per second of wall time while the window idles.
double idle_share(std::chrono::seconds span) {
    const auto procs = family();
    std::vector<long long> before;
    for (int p : procs) before.push_back(ticks_of(p));
    const auto t0 = Clock::now();
    idle_for(span);
    // A process that ended meanwhile (the web process of the page closed
    // before) reads as none: it counts nothing instead of a negative share.
    long long used = 0;
    for (std::size_t i = 0; i < procs.size(); ++i) used += std::max(0LL, ticks_of(procs[i]) - before[i]);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const auto count_arg = [&](int i, int fallback, int least) {
        if (argc <= i) return fallback;
        const int n = std::atoi(argv[i]);
        return n <= 0 ? 0 : std::max(least, n);
    };
    const int opens = count_arg(1, 30, 10);
    const auto idle = std::chrono::seconds(count_arg(2, 60, 5));
    const int first_rounds = count_arg(3, 20, 20);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display (DISPLAY)\n");
        return 2;
    }
    // The program's engine variables, so that the figures are the program's.
    shell::set_engine_defaults();
    ::setenv("GDK_BACKEND", "x11", 1);
    set_ui_language(Language::it);
    const fs::path dir = fs::temp_directory_path() / ("norvik-settings-page-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (!save_config(dir / "config.json", default_config())) return 1;

    Runtime runtime(1, 1);
    ManagedStates states;
    commands::CommandTable table(runtime, states);
    SettingsStore store(dir / "config.json", default_config());
    auto services = std::make_shared<app::SettingsServices>();
    services->page = std::make_unique<SettingsContext>(runtime, store);
    SettingsContext& ctx = *services->page;
    ctx.data_dir = dir;
    ctx.version = "0.1.0";
    ctx.neighbours = SettingsNeighbours{}.with_fallbacks();
    ctx.ocr_installed = [] { return std::vector<std::string>{"it", "en"}; };
    ctx.downloads_dir = [] { return std::optional<fs::path>{}; };
    ctx.system_language = [] { return Language::it; };
    states.manage(services);
    app::register_settings_commands(table);
    table.set_app_state_ready([] { return true; });

    shell::AppConfig config = shell::build_app_context(shell::bench_assets());
    shell::ShellOptions options;
    options.config = &config;
    options.web_data = shell::web_data_folders(dir / "data");
    options.invoke = [&](commands::PageCall&& call) { return table.dispatch(std::move(call)); };
    auto created = shell::Shell::create(std::move(options));
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
        return 1;
    }
    shell::Shell& sh = **created;
    auto decl = desktop::window_decl_of(desktop::tool_window_plan(desktop::MenuAction::Settings));
    decl.visible = true;

    const std::string all_tabs = noting_ready("return document.querySelectorAll('[role=tabpanel]').length === 10;");
    const std::string loaded =
        noting_ready("return document.readyState === 'complete' && !!document.getElementById('app');");
    std::vector<PagePhases> page_phases, blank_phases;
    const auto open_once = [&](const std::string& page, const std::string& ready) {
        decl.page = page;
        const auto t0 = Clock::now();
        if (!sh.open_window(decl)) std::exit(1);
        if (!pump_until([&] { return holds(sh, "settings", ready); }, std::chrono::minutes(2))) {
            std::fprintf(stderr, "%s never got ready\n", page.c_str());
            std::exit(1);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (auto p = phases_of(sh)) (page == "blank.html" ? blank_phases : page_phases).push_back(*p);
        sh.close_window("settings");
        pump_until([&] { return !sh.has_window("settings"); }, std::chrono::seconds(30));
        return ms;
    };
    open_once("settings.html", all_tabs);  // the engine's first start is no one's

    // The first 5 s after the open: the load, the first frames and what the
    // engine does after them, the page still on screen at the end.
    constexpr auto kFirst = std::chrono::seconds(5);
    std::map<std::string, std::vector<FamilyCost>> first_split;
    const auto first_cost = [&](const std::string& page, const std::string& ready) -> std::optional<double> {
        decl.page = page;
        const auto before = family_ticks();
        if (!sh.open_window(decl)) return std::nullopt;
        idle_for(kFirst);
        const FamilyCost cost = family_ms_since(before);
        const double ms = cost.total();
        first_split[page].push_back(cost);
        // A loaded machine may take longer than the span to show the page:
        // the span's cost stands, but a page that never shows fails.
        const bool ok = pump_until([&] { return holds(sh, "settings", ready); }, std::chrono::minutes(2));
        sh.close_window("settings");
        pump_until([&] { return !sh.has_window("settings"); }, std::chrono::seconds(30));
        if (!ok) std::fprintf(stderr, "%s never got ready\n", page.c_str());
        return ok ? std::optional(ms) : std::nullopt;
    };
    bench::SideBySide first;
    if (first_rounds > 0) {
        first = bench::run_side_by_side({.rounds = first_rounds, .warm_up = 1},
                                        [&] { return first_cost("settings.html", all_tabs); },
                                        [&] { return first_cost("blank.html", loaded); });
    }

    std::vector<double> page_ms, blank_ms;
    for (int i = 0; i < opens; ++i) {
        if (i % 2 == 0) {
            page_ms.push_back(open_once("settings.html", all_tabs));
            blank_ms.push_back(open_once("blank.html", loaded));
        } else {
            blank_ms.push_back(open_once("blank.html", loaded));
            page_ms.push_back(open_once("settings.html", all_tabs));
        }
    }

    // Idle in alternating spans of 30 s, so both pages see the same load. The
    // engine's own work after a load (collecting, sweeping, painting the
    // scrolled content) goes on for up to some 20 s on this display; it is the
    // load's tail, measured apart over the first 30 s, not idling.
    constexpr auto kSpan = std::chrono::seconds(30);
    struct Idle {
        double tail = 0, idle = 0;
    };
    const auto idle_of = [&](const std::string& page, const std::string& ready) {
        decl.page = page;
        if (!sh.open_window(decl)) std::exit(1);
        pump_until([&] { return holds(sh, "settings", ready); }, std::chrono::minutes(2));
        Idle out;
        out.tail = idle_share(kSpan);
        out.idle = idle_share(kSpan);
        sh.close_window("settings");
        pump_until([&] { return !sh.has_window("settings"); }, std::chrono::seconds(30));
        return out;
    };
    const int spans = idle.count() == 0 ? 0 : std::max<int>(1, static_cast<int>(idle.count() / kSpan.count()));
    Idle idle_page, idle_blank;
    const auto add = [&](Idle& to, const Idle& from) {
        to.tail += from.tail / spans;
        to.idle += from.idle / spans;
    };
    for (int i = 0; i < spans; ++i) {
        if (i % 2 == 0) {
            add(idle_page, idle_of("settings.html", all_tabs));
            add(idle_blank, idle_of("blank.html", loaded));
        } else {
            add(idle_blank, idle_of("blank.html", loaded));
            add(idle_page, idle_of("settings.html", all_tabs));
        }
    }
    runtime.shutdown();
    fs::remove_all(dir);

    if (first_rounds > 0) {
        std::printf("processor time over the first %llds after the open (program and web processes), ms\n",
                    static_cast<long long>(kFirst.count()));
        if (first.failed) {
            std::printf("  failed\n");
        } else {
            const auto page = first.ours_figures(), blank = first.tool_figures(), ratio = first.ratio_figures();
            std::printf("%-46s %10s %10s\n", "", "p50", "p99");
            std::printf("%-46s %10.0f %10.0f\n%-46s %10.0f %10.0f\n", "settings page", page.p50, page.p99, "blank page",
                        blank.p50, blank.p99);
            std::printf("%-46s %10.2f %10.2f   (%d alternating rounds; goal 1.5 at p50)\n", "ratio per round",
                        ratio.p50, ratio.p99, first_rounds);
            // Where the time went: the program itself, its web processes.
            const auto median_part = [&](const std::string& page, double FamilyCost::*part) {
                std::vector<double> v;
                for (const auto& c : first_split[page]) v.push_back(c.*part);
                return v.empty() ? 0.0 : percentile(v, 0.5);
            };
            std::printf("%-46s %10s %10s\n", "medians by process, ms", "program", "web");
            for (const auto& [name, page] : {std::pair{"settings page", "settings.html"}, std::pair{"blank page", "blank.html"}})
                std::printf("%-46s %10.0f %10.0f\n", name, median_part(page, &FamilyCost::program),
                            median_part(page, &FamilyCost::web));
        }
    }
    if (opens > 0) {
        std::printf("%-46s %10s %10s\n", "open until ready, milliseconds", "p50", "p99");
        std::printf("%-46s %10.1f %10.1f\n", "settings page (every tab built)", percentile(page_ms, 0.5),
                    percentile(page_ms, 0.99));
        std::printf("%-46s %10.1f %10.1f\n", "blank page, same window", percentile(blank_ms, 0.5), percentile(blank_ms, 0.99));
        std::printf("%-46s %10.2f %10.2f   (%d opens each; limit 1.5 at p50)\n", "ratio",
                    percentile(page_ms, 0.5) / percentile(blank_ms, 0.5), percentile(page_ms, 0.99) / percentile(blank_ms, 0.99),
                    opens);
        const auto median_of = [&](const std::vector<PagePhases>& of, double PagePhases::*field) {
            std::vector<double> v;
            for (const auto& p : of) v.push_back(p.*field);
            return v.empty() ? 0.0 : percentile(v, 0.5);
        };
        std::printf("inside the page, medians on its own clock (ms)   fetched    scripts      ready      drawn\n");
        for (const auto& [name, of] : {std::pair{"settings page", &page_phases}, std::pair{"blank page", &blank_phases}})
            std::printf("%-46s %10.1f %10.1f %10.1f %10.1f\n", name, median_of(*of, &PagePhases::fetched),
                        median_of(*of, &PagePhases::scripts), median_of(*of, &PagePhases::ready),
                        median_of(*of, &PagePhases::drawn));
    }
    if (spans > 0) {
        std::printf("share of one core (program and web processes)   first %llds   then idle %llds\n",
                    static_cast<long long>(kSpan.count() * spans), static_cast<long long>(kSpan.count() * spans));
        std::printf("%-46s %10.4f %10.4f\n%-46s %10.4f %10.4f\n", "settings page", idle_page.tail, idle_page.idle,
                    "blank page", idle_blank.tail, idle_blank.idle);
        std::printf("%-46s %10.2f %10.2f   (limit 1.1 idle)\n", "ratio",
                    idle_blank.tail > 0 ? idle_page.tail / idle_blank.tail : 0.0,
                    idle_blank.idle > 0 ? idle_page.idle / idle_blank.idle : 0.0);
    }
    return 0;
}
