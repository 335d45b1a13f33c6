/*
 * Fills the upkeep's service slots with calls into the desktop and the companions. The lambdas
 * hold a finder rather than the subsystem, so an absent one makes its duty do nothing for that
 * tick. The focus duty is the involved one: run_focus_turn spawns focus_turn as its own task and
 * waits for its done signal or for the exit, with the shared FocusTurns flag letting one turn run
 * at a time.
 */
#include "app/startup/upkeep_neighbours.h"

#include <atomic>
#include <exception>

#include <asio/experimental/awaitable_operators.hpp>

#include "companions/notices/notices.h"
#include "companions/notices/reminder_check.h"
#include "core/log.h"
#include "core/stop_signal.h"
#include "desktop/desktop_app.h"
#include "desktop/focus/focus_run.h"
#include "desktop/pause/active_break.h"

namespace norvik::app {
namespace {

// One focus turn at a time; a turn the exit left waiting for the event loop
// keeps the flag, so no further one piles up behind it.
struct FocusTurns {
    std::atomic<bool> running{false};
};

// Everything arrives as a shared pointer because this task may outlive the waiter, which leaves as
// soon as the exit is requested.
asio::awaitable<void> focus_turn(std::shared_ptr<desktop::DesktopApp> desktop, std::shared_ptr<FocusTurns> turns,
                                 std::shared_ptr<StopSignal> done) {
    try {
        co_await desktop::focus_tick(*desktop);
    } catch (const std::exception& e) {
        log::get("norvik_lib")->error("concentrazione, giro della manutenzione: {}", e.what());
    }
    // The flag falls before the signal, so a waiter woken by done can start the next turn without
    // finding the old one still marked.
    turns->running.store(false);
    done->request();
}

asio::awaitable<void> run_focus_turn(FindDesktop find, std::shared_ptr<FocusTurns> turns, StopSignal& exit) {
    using namespace asio::experimental::awaitable_operators;
    const auto desktop = find();
    if (!desktop || desktop->closing || exit.requested()) co_return;
    // exchange sets the flag and returns its old value in one step: true means an earlier turn is
    // still out, and this tick skips its own.
    if (turns->running.exchange(true)) co_return;
    auto done = std::make_shared<StopSignal>();
    desktop->runtime.spawn(focus_turn(desktop, turns, done));
    // Whichever wait ends first resumes the upkeep. Losing the race cancels only the wait on done,
    // not the spawned turn.
    co_await (done->wait() || exit.wait());
}

}  // namespace

// The focus lambda keeps a reference to exit, so the signal must outlive the services.
void join_desktop_duties(UpkeepServices& u, FindDesktop find, StopSignal& exit) {
    auto turns = std::make_shared<FocusTurns>();
    u.focus_tick = [find, turns, &exit] { return run_focus_turn(find, turns, exit); };
    u.break_tick = [find] {
        const auto desktop = find();
        if (desktop && !desktop->closing) desktop::break_tick(*desktop);
    };
}

void join_companion_duties(UpkeepServices& u, FindCompanions find) {
    u.pending_arrivals = [find]() -> std::optional<ArrivalTimes> {
        const auto env = find();
        if (!env) return std::nullopt;
        const auto times = companions::pending_arrival_times(companions::notices_state(*env));
        if (!times) return std::nullopt;
        return ArrivalTimes{times->first, times->last};
    };
    u.pet_free_for_notice = [find] {
        const auto env = find();
        return env && env->pet.free_for_notice();
    };
    u.hand_over_arrivals = [find](std::size_t most) {
        const auto env = find();
        if (!env) return;
        auto paths = companions::take_pending_arrivals(companions::notices_state(*env), most);
        // Nothing taken means no task is spawned, hence no notice about zero files.
        if (paths.empty()) return;
        env->runtime.spawn(companions::watched_folder_notice_task(env, std::move(paths)));
    };
    u.reminders_check_wanted = [find] {
        const auto env = find();
        return env && companions::reminders_check_wanted(*env);
    };
    u.check_reminders_and_brief = [find] {
        if (const auto env = find()) companions::check_reminders_and_brief(env);
    };
    u.now = [find] {
        const auto env = find();
        // Both branches read a steady clock, so the result stays a MonotonicTime even before the
        // companions exist.
        return env ? env->clocks.steady_now() : std::chrono::steady_clock::now();
    };
}

}  // namespace norvik::app
