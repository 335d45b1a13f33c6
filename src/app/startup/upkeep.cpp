#include "app/startup/upkeep.h"

#include <exception>
#include <string>
#include <system_error>

#include "core/log.h"
#include "core/runtime.h"
#include "core/stop_signal.h"

namespace norvik::app {
namespace fs = std::filesystem;
namespace {

constexpr auto kQuietAfterLast = std::chrono::seconds(5);
constexpr auto kLongestWait = std::chrono::seconds(30);

bool passed(MonotonicTime since, MonotonicTime now, std::chrono::seconds at_least) {
    return since <= now && now - since >= at_least;
}

void hand_over_ready_arrivals(UpkeepServices& s) {
    const auto times = s.pending_arrivals();
    if (!times || !arrivals_ready(*times, s.now())) return;
    // Paths stay pending while the pet is busy.
    if (!s.pet_free_for_notice()) return;
    s.hand_over_arrivals(kMaxArrivalsPerNotice);
}

}  // namespace

std::optional<std::string> run_catching(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("errore sconosciuto");
    }
    return std::nullopt;
}

UpkeepServices quiet_upkeep_services() {
    UpkeepServices s;
    s.is_folder = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_directory(p, ec);
    };
    s.stop_writing_files = [] {};
    s.shutdown_model_server = []() -> asio::awaitable<void> { co_return; };
    s.pending_arrivals = [] { return std::optional<ArrivalTimes>{}; };
    s.pet_free_for_notice = [] { return true; };
    s.hand_over_arrivals = [](std::size_t) {};
    s.focus_tick = []() -> asio::awaitable<void> { co_return; };
    s.break_tick = [] {};
    s.idle_shutdown_turn = [] {};
    s.reminders_check_wanted = [] { return true; };
    s.check_reminders_and_brief = [] {};
    s.now = [] { return std::chrono::steady_clock::now(); };
    return s;
}

bool arrivals_ready(const ArrivalTimes& times, MonotonicTime now) {
    return passed(times.last, now, kQuietAfterLast) || passed(times.first, now, kLongestWait);
}

asio::awaitable<TickEnd> run_upkeep_tick(UpkeepServices& s, std::uint64_t n, Runtime& runtime) {
    if (s.portable_base && !s.is_folder(*s.portable_base)) {
        // Nothing is logged or said: the log's folder is gone with the drive.
        s.stop_writing_files();
        co_await s.shutdown_model_server();
        co_return TickEnd::portable_folder_gone;
    }
    hand_over_ready_arrivals(s);
    co_await s.focus_tick();
    s.break_tick();
    if (n % 2 == 0) s.idle_shutdown_turn();
    if (n % 12 == 11 && s.reminders_check_wanted()) {
        // Named, not a temporary in the co_await: GCC 12 destroys such
        // temporaries twice.
        // The check's own failures are its business; an abnormal end is ours.
        auto job = [check = s.check_reminders_and_brief] { return run_catching(check); };
        const auto failure = co_await runtime.run_blocking(std::move(job));
        if (failure) log::get("norvik_lib")->error("scadenze: {}", *failure);
    }
    co_return TickEnd::go_on;
}

asio::awaitable<void> periodic_upkeep(UpkeepServices services, TickSource& ticks, Runtime& runtime,
                                      StopSignal& exit) {
    // The exit stops the tick source as well, so a waiting tick ends too.
    while (!exit.requested()) {
        const auto n = co_await ticks.next();
        if (!n || exit.requested()) co_return;
        if (co_await run_upkeep_tick(services, *n, runtime) == TickEnd::portable_folder_gone) co_return;
    }
}

}  // namespace norvik::app
