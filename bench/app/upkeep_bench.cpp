// Two measurements of the periodic upkeep.
//
// Wake-ups: the upkeep with nothing due runs for a span on the real tick
// (CLOCK_BOOTTIME timerfd), its companion duties the real ones over a real
// archive with the pet hidden; the voluntary context switches of every thread
// of this process but the measuring one are counted beside those of `sleep`
// over the same span, from a second after the upkeep's start.
// The design allows 12 ticks a minute.
//
// Burst: 7,200 missed ticks (a 10-hour suspend, 600 reminder checks on the
// blocking pool, each one real archive query) delivered at once, beside the
// same ticks run back to back by a plain loop. Per-call figures are per tick.
//   upkeep_bench [wake-up seconds=60] [bursts=20]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "app/startup/upkeep.h"
#include "app/startup/upkeep_neighbours.h"
#include "companions/companion_env.h"
#include "companions/notices/notices.h"
#include "bench_figures.h"
#include "core/runtime.h"
#include "core/stop_signal.h"
#include "store/store.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvik::bench::figures_of;

long voluntary_switches(const fs::path& status) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("voluntary_ctxt_switches:")) return std::atol(line.c_str() + 24);
    }
    return 0;
}

std::string thread_name(const fs::path& task) {
    std::ifstream in(task / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Per thread id: name and voluntary switches.
std::map<std::string, std::pair<std::string, long>> switches_by_thread(pid_t pid) {
    std::map<std::string, std::pair<std::string, long>> out;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        out[task.path().filename().string()] = {thread_name(task.path()), voluntary_switches(task.path() / "status")};
    }
    return out;
}

// Every thread but the measuring one, whose only wake-up ends the span.
long switches_of_runtime(pid_t pid) {
    const std::string measuring = std::to_string(gettid());
    long sum = 0;
    for (const auto& [tid, v] : switches_by_thread(pid)) {
        if (tid != measuring) sum += v.second;
    }
    return sum;
}

class AllAtOnce final : public norvik::app::TickSource {
public:
    explicit AllAtOnce(std::uint64_t count) : count_(count) {}
    asio::awaitable<std::optional<std::uint64_t>> next() override {
        if (n_ < count_) co_return n_++;
        co_return std::nullopt;
    }
    void stop() override { n_ = count_; }

private:
    std::uint64_t n_ = 0, count_;
};

void wake_ups(int seconds) {
    norvik::Runtime runtime;
    norvik::StopSignal exit;
    const fs::path dir = fs::temp_directory_path() / ("norvik-wake-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    norvik::ManagedStates states;
    states.manage(std::make_shared<norvik::companions::Notices>());
    auto companions = std::make_shared<norvik::companions::CompanionEnv>(runtime, states);
    auto store = norvik::open_store(dir / "norvik.db");
    if (!store) std::abort();
    companions->store = *store;  // the pet seam's default: hidden, not free
    auto services = norvik::app::quiet_upkeep_services();
    norvik::app::join_companion_duties(services, [companions] { return companions; });
    auto ticks = norvik::app::make_boot_clock_ticks(runtime.executor());
    auto done = asio::co_spawn(runtime.io(),
                               norvik::app::periodic_upkeep(std::move(services), *ticks, runtime, exit),
                               asio::use_future);
    // The upkeep started and every thread of the runtime settled: from here
    // on the program is idle, as after start-up.
    std::this_thread::sleep_for(1s);
    pid_t sleeper = 0;
    std::string secs = std::to_string(seconds + 5);
    char* args[] = {const_cast<char*>("sleep"), secs.data(), nullptr};
    posix_spawnp(&sleeper, "sleep", nullptr, nullptr, args, environ);
    const auto threads_before = switches_by_thread(getpid());
    const long before = switches_of_runtime(getpid());
    const long sleeper_before = voluntary_switches("/proc/" + std::to_string(sleeper) + "/status");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = switches_of_runtime(getpid());
    const auto threads_after = switches_by_thread(getpid());
    const long sleeper_after = voluntary_switches("/proc/" + std::to_string(sleeper) + "/status");
    exit.request();
    ticks->stop();
    done.wait();
    kill(sleeper, SIGTERM);
    waitpid(sleeper, nullptr, 0);
    companions->store.reset();
    fs::remove_all(dir);
    const double per_minute = 60.0 * static_cast<double>(after - before) / seconds;
    std::printf("wake-ups over %d s (voluntary context switches, every thread but the measuring one)\n", seconds);
    std::printf("  norvik upkeep: %ld (%.1f a minute; designed ticks: 12 a minute)\n", after - before, per_minute);
    std::printf("  sleep:         %ld\n", sleeper_after - sleeper_before);
    for (const auto& [tid, v] : threads_after) {
        const auto was = threads_before.find(tid);
        const long diff = v.second - (was == threads_before.end() ? 0 : was->second.second);
        if (diff > 0) std::printf("    thread %s (%s): %ld\n", tid.c_str(), v.first.c_str(), diff);
    }
}

// Runs a GLib main loop, as the window thread does, with a timer every frame
// (16 ms) until `done` is ready; answers the longest time a frame came late.
template <class Future>
double longest_frame_delay_ms(Future& done) {
    struct Watch {
        Future* done;
        GMainLoop* loop;
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        double worst_ms = 0;
    } watch{&done, g_main_loop_new(nullptr, FALSE)};
    g_timeout_add(16, [](gpointer data) -> gboolean {
        auto& w = *static_cast<Watch*>(data);
        const auto now = std::chrono::steady_clock::now();
        w.worst_ms = std::max(w.worst_ms, std::chrono::duration<double, std::milli>(now - w.last).count() - 16.0);
        w.last = now;
        if (w.done->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return G_SOURCE_CONTINUE;
        g_main_loop_quit(w.loop);
        return G_SOURCE_REMOVE;
    }, &watch);
    g_main_loop_run(watch.loop);
    g_main_loop_unref(watch.loop);
    return watch.worst_ms;
}

using Marks = std::vector<std::chrono::steady_clock::time_point>;

// The upkeep over `ticks`, its end marked where it ends, not where a waiter
// hears of it.
asio::awaitable<void> upkeep_then_mark(norvik::app::UpkeepServices s, norvik::app::TickSource& ticks,
                                       norvik::Runtime& runtime, norvik::StopSignal& exit, Marks& marks) {
    co_await norvik::app::periodic_upkeep(std::move(s), ticks, runtime, exit);
    marks.push_back(std::chrono::steady_clock::now());
}

asio::awaitable<void> ticks_then_mark(norvik::app::UpkeepServices& s, std::uint64_t count, norvik::Runtime& runtime,
                                      Marks& marks) {
    for (std::uint64_t n = 0; n < count; ++n) co_await norvik::app::run_upkeep_tick(s, n, runtime);
    marks.push_back(std::chrono::steady_clock::now());
}

void burst(int rounds) {
    constexpr std::uint64_t kTicks = 7200;
    const fs::path dir = fs::temp_directory_path() / ("norvik-upkeep-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto store = norvik::open_store(dir / "norvik.db");
    if (!store) std::abort();
    norvik::Runtime runtime;
    auto services = [&] {
        auto s = norvik::app::quiet_upkeep_services();
        // One real archive query per check, as the reminders check makes.
        s.check_reminders_and_brief = [st = *store] { (void)st->due_reminders("2027-01-01", "2027-01-02"); };
        return s;
    };
    // Per tick: the time from one tick's first duty to the next one's.
    std::vector<double> burst_ms, loop_ms, frame_delay_ms;
    Marks marks;
    marks.reserve(kTicks + 1);
    auto per_tick = [&](std::vector<double>& out) {
        for (std::size_t i = 1; i < marks.size(); ++i) {
            out.push_back(std::chrono::duration<double, std::milli>(marks[i] - marks[i - 1]).count());
        }
        marks.clear();
    };
    auto marked = [&] {
        auto s = services();
        s.break_tick = [&] { marks.push_back(std::chrono::steady_clock::now()); };
        return s;
    };
    for (int r = 0; r < rounds; ++r) {
        auto run_burst = [&] {
            norvik::StopSignal exit;
            AllAtOnce ticks(kTicks);
            auto done = asio::co_spawn(runtime.io(), upkeep_then_mark(marked(), ticks, runtime, exit, marks),
                                       asio::use_future);
            frame_delay_ms.push_back(longest_frame_delay_ms(done));
            done.get();
            per_tick(burst_ms);
        };
        auto run_loop = [&] {
            auto s = marked();
            asio::co_spawn(runtime.io(), ticks_then_mark(s, kTicks, runtime, marks), asio::use_future).get();
            per_tick(loop_ms);
        };
        if (r % 2 == 0) {
            run_burst();
            run_loop();
        } else {
            run_loop();
            run_burst();
        }
    }
    const auto a = figures_of(burst_ms);
    const auto b = figures_of(loop_ms);
    double burst_total = 0, loop_total = 0;
    for (double v : burst_ms) burst_total += v;
    for (double v : loop_ms) loop_total += v;
    std::printf("burst of %llu missed ticks (%llu reminder checks), per tick, %d rounds\n",
                static_cast<unsigned long long>(kTicks), static_cast<unsigned long long>(kTicks / 12), rounds);
    std::printf("total: burst %.1f ms, back to back %.1f ms per round (ratio %.3fx)\n", burst_total / rounds,
                loop_total / rounds, burst_total / loop_total);
    norvik::bench::print_row("upkeep burst", a, burst_ms.size());
    norvik::bench::print_row("same ticks back to back", b, loop_ms.size());
    std::printf("ratio burst/back-to-back: p50 %.3fx  p99 %.3fx\n", a.p50_ms / b.p50_ms, a.p99_ms / b.p99_ms);
    std::printf("a main loop beside the burst: longest frame delay %.2f ms over %d bursts (one frame: 16.7 ms)\n",
                *std::max_element(frame_delay_ms.begin(), frame_delay_ms.end()), rounds);
    store->reset();
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (rounds > 0) burst(rounds);
    if (seconds > 0) wake_ups(seconds);
    return 0;
}
