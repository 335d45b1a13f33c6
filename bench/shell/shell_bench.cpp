// Figures of the page bridge on a real display (not a test): command round
// trips from a page (each call timed on its own), the time an on-demand
// window takes to become interactive, and event delivery at 50 events per
// second. Each figure is shown beside the same job done the standard way,
// with the ratio.
//
//   DISPLAY=:77 build/bench/shell_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "accepted_paths/accepted_paths.h"
#include "commands/dispatcher.h"
#include "shell/embedded_assets.h"
#include "shell/engine_defaults.h"
#include "shell/shell.h"

namespace {
using namespace norvik;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    }
    return true;
}

json run(shell::Shell& sh, const std::string& label, const std::string& body,
         const std::map<std::string, std::string>& args = {}) {
    std::optional<shell::ScriptResult> r;
    sh.call_page_function(label, body, args, [&](shell::ScriptResult x) { r = std::move(x); });
    pump_until([&] { return r.has_value(); }, std::chrono::minutes(2));
    if (!r || !*r) {
        std::fprintf(stderr, "script failed: %s\n", r ? r->error().c_str() : "timeout");
        std::exit(1);
    }
    return **r;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The standard to compare with is the engine's own floor: a script message
// answered at once by the native handler, with no check, no JSON and no
// dispatcher (the page policy forbids any other connection).
// Makes `count` awaited calls of `what` in a row in the page.
const char* kRoundTrips = R"JS(
  const ipc = await import(ipcKey);
  const n = Number(count);
  const calls = {
    command: () => ipc.callCommand('get_ui_language'),
    task: () => ipc.callCommand('wisp_input', { kind: 'click', data: null }),
    floor: () => window.webkit.messageHandlers.norvik.postMessage(0).catch(() => null),
  };
  const call = calls[what];
  for (let i = 0; i < n; ++i) await call();
  return n;
)JS";

// When each page message reaches the native side. The page clock counts
// whole milliseconds, so each call is timed here instead: the time between
// two messages of a page that awaits every answer before its next call is
// one full round trip (answer, the page's turn, the next message).
std::vector<Clock::time_point>* g_arrivals = nullptr;

gboolean note_arrival(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    if (g_arrivals) g_arrivals->push_back(Clock::now());
    return TRUE;
}

struct Figures {
    double p50, p95, p99, max;
};

Figures figures(const std::vector<double>& v) {
    return {percentile(v, .5), percentile(v, .95), percentile(v, .99), percentile(v, 1)};
}

}  // namespace

int main() {
    if (!shell::display_configured()) {
        std::fprintf(stderr, "shell_bench: no DISPLAY\n");
        return 2;
    }
    // The program's engine variables, so that the figures are the program's.
    shell::set_engine_defaults();
    Runtime runtime(2, 1);
    ManagedStates states;
    commands::CommandTable table(runtime, states);
    table.set_body<commands::CommandId::wisp_input>(
        [](commands::CallContext, commands::args::WispInput) -> asio::awaitable<commands::CommandResult> {
            co_return nullptr;
        });
    AcceptedPaths accepted;
    auto config = shell::build_app_context(shell::program_assets());
    std::optional<Clock::time_point> first_call_from_chat;
    shell::ShellOptions options;
    options.config = &config;
    options.web_data = shell::web_data_folders(std::filesystem::temp_directory_path() / "norvik-shell-bench");
    options.invoke = [&](commands::PageCall&& call) {
        const bool first = call.window != "wisp" && call.window != "bubble" && !first_call_from_chat;
        const bool known = table.dispatch(std::move(call));
        // get_ui_language, a page's first command, is answered within dispatch.
        if (first) first_call_from_chat = Clock::now();
        return known;
    };
    auto created = shell::Shell::create(std::move(options));
    if (!created) {
        std::fprintf(stderr, "shell_bench: %s\n", created.error().c_str());
        return 2;
    }
    auto& sh = **created;
    sh.create_declared_windows();
    const std::string ready = "return document.documentElement.lang !== '' && document.readyState === 'complete';";
    pump_until([&] { return run(sh, "wisp", ready).get<bool>(); }, std::chrono::seconds(20));
    const std::string ipc_key = std::string(shell::kPageOrigin) + std::string(config.assets.find_module("ipc.js")->key);

    // 1. Command round trips from a page, 2000 calls of each kind.
    g_signal_add_emission_hook(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
                               0, note_arrival, nullptr, nullptr);
    auto trips = [&](const char* what) {
        std::vector<Clock::time_point> arrivals;
        g_arrivals = &arrivals;
        run(sh, "wisp", kRoundTrips, {{"ipcKey", ipc_key}, {"count", "50"}, {"what", what}});  // warm-up
        arrivals.clear();
        run(sh, "wisp", kRoundTrips, {{"ipcKey", ipc_key}, {"count", "2001"}, {"what", what}});
        g_arrivals = nullptr;
        std::vector<double> ms;
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            ms.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
        }
        return ms;
    };
    const auto command = trips("command");
    const auto task = trips("task");
    const auto floor = trips("floor");
    std::printf("command round trip from a page (2000 calls of each kind, each timed)\n");
    auto trip_line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-44s p50 %6.3f ms  p99 %6.3f ms\n", what, percentile(v, .5), percentile(v, .99));
    };
    trip_line("answered by the dispatcher (get_ui_language)", command);
    trip_line("answered by a task (wisp_input)", task);
    trip_line("standard: bare script message (engine floor)", floor);
    std::printf("  ratio command / floor: p50 %.2f, p99 %.2f; task / floor: p50 %.2f, p99 %.2f\n",
                percentile(command, .5) / percentile(floor, .5), percentile(command, .99) / percentile(floor, .99),
                percentile(task, .5) / percentile(floor, .5), percentile(task, .99) / percentile(floor, .99));

    // 2. An on-demand window: native open to the page's first command and to
    // the page being ready; the declared pet window is the standard to beat.
    std::vector<double> to_first_call, to_ready;
    // Each of the seven windows made on demand, opened and closed four times.
    const char* labels[] = {"chat", "ask", "preview", "settings", "reminders", "welcome", "pdftools"};
    constexpr int kOpens = 28;
    for (int i = 0; i < kOpens; ++i) {
        shell::WindowDecl decl;
        decl.label = labels[i % 7];
        decl.page = "wisp.html";
        decl.title = "Norvik – chat";
        decl.width = 360;
        decl.height = 56;
        first_call_from_chat.reset();
        const auto t0 = Clock::now();
        if (!sh.open_window(decl)) return 1;
        sh.show_window(decl.label);
        pump_until([&] {
            auto r = std::optional<shell::ScriptResult>{};
            sh.call_page_function(decl.label, ready, {}, [&](shell::ScriptResult x) { r = std::move(x); });
            pump_until([&] { return r.has_value(); }, std::chrono::seconds(5));
            return r && *r && (*r)->is_boolean() && (*r)->get<bool>();
        }, std::chrono::seconds(20));
        const auto t1 = Clock::now();
        to_ready.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (first_call_from_chat) {
            to_first_call.push_back(std::chrono::duration<double, std::milli>(*first_call_from_chat - t0).count());
        }
        if (std::getenv("NORVIK_BENCH_VERBOSE")) std::printf("  %s %.1f ms\n", decl.label.c_str(), to_ready.back());
        sh.close_window(decl.label);
        // A person opens windows seconds apart; the shell readies the next
        // window's web process meanwhile.
        pump_until([] { return false; }, std::chrono::milliseconds(1500));
    }
    // The same, back to back: the next window's process is still starting.
    std::vector<double> back_to_back;
    for (int i = 0; i < 3; ++i) {
        shell::WindowDecl decl;
        decl.label = labels[i];
        decl.page = "wisp.html";
        decl.title = "Norvik";
        const auto t0 = Clock::now();
        if (!sh.open_window(decl)) return 1;
        pump_until([&] { return run(sh, decl.label, ready).get<bool>(); }, std::chrono::seconds(20));
        back_to_back.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        sh.close_window(decl.label);
    }
    std::printf("on-demand window, native open to interactive (%d opens, 1.5 s apart)\n", kOpens);
    auto open_line = [](const char* what, const std::vector<double>& v) {
        const auto f = figures(v);
        std::printf("  %-40s p50 %6.1f  p95 %6.1f  p99 %6.1f  max %6.1f ms\n", what, f.p50, f.p95, f.p99, f.max);
    };
    open_line("first command from the page answered", to_first_call);
    const auto slow = std::count_if(to_first_call.begin(), to_first_call.end(), [](double ms) { return ms > 300; });
    std::printf("  opens over 300 ms: %ld of %zu\n", static_cast<long>(slow), to_first_call.size());
    open_line("page ready (polled from here)", to_ready);
    open_line("back to back (3), spare still starting", back_to_back);

    // 3. Fifty events a second for ten seconds, from a worker thread, to a
    // listening page; the standard is the page's own timer at that rate. The
    // pet window is shown, as it is when the pet moves.
    sh.show_window("wisp");
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    run(sh, "wisp", R"JS(
      window.benchEvents = [];
      await window.__NORVIK_SHELL__.listen('bench://tick', (p) => window.benchEvents.push(Date.now() - p.sent));
      window.benchTimer = [];
      let last = Date.now(), n = 0;
      const id = setInterval(() => { const now = Date.now(); window.benchTimer.push(now - last - 20); last = now;
                                     if (++n === 500) clearInterval(id); }, 20);
      return 1;)JS");
    std::atomic<bool> done{false};
    std::thread sender([&] {
        auto next = Clock::now();
        for (int i = 0; i < 500; ++i) {
            const auto sent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
            sh.emit("bench://tick", {{"i", i}, {"sent", sent}});
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        done = true;
    });
    pump_until([&] { return done.load(); }, std::chrono::seconds(30));
    sender.join();
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    const auto lat = run(sh, "wisp", "return window.benchEvents;").get<std::vector<double>>();
    const auto timer = run(sh, "wisp", "return window.benchTimer;").get<std::vector<double>>();
    std::printf("events at 50/s for 10 s\n");
    std::printf("  delivered %zu of 500; latency p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", lat.size(),
                percentile(lat, .5), percentile(lat, .99), percentile(lat, 1));
    std::printf("  standard: the page's own 20 ms timer, lateness p50 %.1f ms  p99 %.1f ms\n", percentile(timer, .5),
                percentile(timer, .99));
    return 0;
}
