/*
 * Drives the periodic upkeep with tick numbers chosen by the tests and checks which duties each
 * number sets off, in what order and under which conditions. Whole runs go through run, which
 * feeds a scripted burst to periodic_upkeep; single ticks call run_upkeep_tick with the number
 * itself. The duties write into a Recorder, and the time is a fixed value, so ages of arrivals are
 * exact. The last two tests use the boot clock source with real time, for the exit and for missed
 * periods.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "app/startup/scripted_ticks.h"
#include "app/startup/upkeep.h"
#include "core/runtime.h"
#include "core/stop_signal.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace norvik::app {
namespace {
using namespace std::chrono_literals;

using test::first_ticks;
using test::ScriptedTicks;

// Records every call of the services, in order.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    // Locked because duties may be recorded from different threads of the runtime.
    void add(const std::string& what) {
        std::lock_guard lock(mutex);
        calls.push_back(what);
    }
    // Compares whole entries, so "arrivals200" is not found by asking for "arrivals".
    std::size_t count(const std::string& what) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), what));
    }
};

class Upkeep : public ::testing::Test {
protected:
    Runtime runtime{2, 2};
    StopSignal exit;
    Recorder rec;
    // Starts well above the clock's zero, so that subtracting the ages in the arrival cases, up to
    // 60 s, does not go below it.
    MonotonicTime now = MonotonicTime{} + 1000s;

    // Builds on the quiet services, whose arrivals report nothing pending; a test that wants a
    // handover has to set pending_arrivals itself.
    UpkeepServices recording() {
        UpkeepServices s = quiet_upkeep_services();
        s.focus_tick = [this]() -> asio::awaitable<void> {
            rec.add("focus");
            co_return;
        };
        s.break_tick = [this] { rec.add("break"); };
        s.idle_shutdown_turn = [this] { rec.add("idle"); };
        s.check_reminders_and_brief = [this] { rec.add("reminders"); };
        // The batch limit becomes part of the entry, so a count of "arrivals200" checks the limit
        // together with the call.
        s.hand_over_arrivals = [this](std::size_t max) { rec.add("arrivals" + std::to_string(max)); };
        s.now = [this] { return now; };
        return s;
    }

    // periodic_upkeep reads the source by reference, so this method stays on the future while the
    // upkeep runs. The numbers are used up without pauses, and the end of the list ends the
    // upkeep.
    void run(UpkeepServices s, std::vector<std::uint64_t> ticks) {
        ScriptedTicks source(std::move(ticks));
        auto done = asio::co_spawn(
            runtime.io(),
            [&, s = std::move(s)]() mutable -> asio::awaitable<void> {
                co_await periodic_upkeep(std::move(s), source, runtime, exit);
            },
            asio::use_future);
        ASSERT_EQ(done.wait_for(120s), std::future_status::ready);
        done.get();
    }
};

TEST_F(Upkeep, EvenAndTwelfthTicksInABurst) {
    // 36 ticks delivered at once: every tick turns focus and break, the even
    // ones the idle rule, ticks 11, 23 and 35 check the reminders.
    run(recording(), first_ticks(36));
    // The ticks are 0 to 35: the even ones, 0 to 34, make 18 idle turns, and a remainder of 11
    // after division by 12 picks the three reminder checks.
    EXPECT_EQ(rec.count("focus"), 36u);
    EXPECT_EQ(rec.count("break"), 36u);
    EXPECT_EQ(rec.count("idle"), 18u);
    EXPECT_EQ(rec.count("reminders"), 3u);
    // Per tick the order is fixed: focus, break, idle, reminders.
    ASSERT_GE(rec.calls.size(), 6u);
    // Tick 0 is even and gives focus, break and idle; tick 1 is odd and gives focus and break
    // alone.
    EXPECT_EQ((std::vector<std::string>(rec.calls.begin(), rec.calls.begin() + 5)),
              (std::vector<std::string>{"focus", "break", "idle", "focus", "break"}));
}

TEST_F(Upkeep, TickNumbersDecideNotTheCountOfTicksRun) {
    // After a suspend the source skips nothing, but a table of numbers shows
    // that the rule follows n itself.
    struct Case {
        std::uint64_t n;
        bool idle;
        bool reminders;
    };
    // The large numbers show the rule far from the start: 7199 is 599 times 12 plus 11, so it
    // checks the reminders, and 7200 is even, so it takes the idle turn.
    const Case cases[] = {{0, true, false}, {1, false, false}, {10, true, false}, {11, false, true},
                          {12, true, false}, {23, false, true}, {7199, false, true}, {7200, true, false}};
    for (const auto& c : cases) {
        // A fresh recorder for each case, so the counts of one number do not add to those of the
        // next.
        Recorder local;
        auto s = recording();
        s.idle_shutdown_turn = [&] { local.add("idle"); };
        s.check_reminders_and_brief = [&] { local.add("reminders"); };
        ASSERT_EQ(asio::co_spawn(runtime.io(), run_upkeep_tick(s, c.n, runtime), asio::use_future).get(),
                  TickEnd::go_on);
        EXPECT_EQ(local.count("idle"), c.idle ? 1u : 0u) << c.n;
        EXPECT_EQ(local.count("reminders"), c.reminders ? 1u : 0u) << c.n;
    }
}

TEST_F(Upkeep, AReminderCheckThatCanTellNothingIsNotRun) {
    // Asked on the twelfth ticks only; a "no" keeps the check off the pool.
    std::atomic<int> asked = 0;
    auto s = recording();
    // Among ticks 0 to 23 only 11 and 23 reach this question, hence two calls. The break count
    // shows that a "no" skips the check alone and not the rest of the tick.
    s.reminders_check_wanted = [&] {
        ++asked;
        return false;
    };
    run(std::move(s), first_ticks(24));
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(rec.count("reminders"), 0u);
    EXPECT_EQ(rec.count("break"), 24u);
}

TEST_F(Upkeep, ArrivalsWaitForQuietOrTheLongestWaitAndAFreePet) {
    struct Case {
        const char* name;
        std::chrono::seconds first_ago;
        std::chrono::seconds last_ago;
        bool pet_free;
        bool handed;
    };
    // A handover needs a free pet and either 5 s since the last arrival or 30 s since the first;
    // both limits are inclusive. Negative ages put the arrivals after now, which counts as neither
    // quiet nor overdue.
    const Case cases[] = {
        {"last arrival 4 s ago", 10s, 4s, true, false},
        {"last arrival 5 s ago", 10s, 5s, true, true},
        {"still arriving, first 29 s ago", 29s, 1s, true, false},
        {"still arriving, first 30 s ago", 30s, 1s, true, true},
        {"times in the future", -40s, -10s, true, false},
        {"pet busy", 60s, 60s, false, false},
    };
    for (const auto& c : cases) {
        Recorder local;
        auto s = recording();
        s.pending_arrivals = [&] { return std::optional<ArrivalTimes>({now - c.first_ago, now - c.last_ago}); };
        s.pet_free_for_notice = [&] { return c.pet_free; };
        s.hand_over_arrivals = [&](std::size_t max) { local.add("arrivals" + std::to_string(max)); };
        // Tick 1 is odd and not a twelfth tick, so neither the idle rule nor the reminders take
        // part.
        asio::co_spawn(runtime.io(), run_upkeep_tick(s, 1, runtime), asio::use_future).get();
        EXPECT_EQ(local.count("arrivals200"), c.handed ? 1u : 0u) << c.name;
    }
    // Nothing pending (or a notice already running): the pet is not even asked.
    auto s = recording();
    // Stays false because the pending arrivals are looked at before the pet.
    bool asked = false;
    s.pet_free_for_notice = [&] {
        asked = true;
        return true;
    };
    asio::co_spawn(runtime.io(), run_upkeep_tick(s, 1, runtime), asio::use_future).get();
    EXPECT_FALSE(asked);
}

TEST_F(Upkeep, APortableRunThatLostItsFolderStopsTheServerAndEverythingElse) {
    auto s = recording();
    s.portable_base = "/media/chiavetta/Norvik";
    std::atomic<int> checks{0};
    s.is_folder = [&](const std::filesystem::path& p) {
        EXPECT_EQ(p, "/media/chiavetta/Norvik");
        // The folder is checked once a tick, so the fourth check, on tick 3, is the first to fail.
        return ++checks < 4;  // present for ticks 0 to 2
    };
    bool files_stopped = false;
    s.stop_writing_files = [&] {
        files_stopped = true;
        rec.add("files");
    };
    // Checks the order from inside the shutdown: writing to files must have stopped by the time
    // the server is brought down.
    s.shutdown_model_server = [&]() -> asio::awaitable<void> {
        EXPECT_TRUE(files_stopped) << "the log stops before the server's last lines";
        rec.add("shutdown");
        co_return;
    };
    run(std::move(s), first_ticks(20));
    // Ticks 0, 1 and 2 ran in full. Tick 3 found the folder gone before its focus turn, and the
    // remaining 16 numbers were never taken up.
    EXPECT_EQ(rec.count("focus"), 3u);
    EXPECT_EQ(rec.count("shutdown"), 1u);
    EXPECT_EQ(rec.calls.back(), "shutdown");
    EXPECT_EQ(checks.load(), 4) << "no tick runs after the end";
}

TEST_F(Upkeep, AFailingReminderCheckIsLoggedAndTheUpkeepGoesOn) {
    test::LogCapture log({"norvik_lib"});
    auto s = recording();
    int calls = 0;
    s.check_reminders_and_brief = [&] {
        // Fails on tick 11 only. The second call, on tick 23, shows that a failed check is tried
        // again at its next turn.
        if (++calls == 1) throw std::runtime_error("archivio sparito");
    };
    run(std::move(s), first_ticks(24));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(log.contains("[error][norvik_lib] scadenze: archivio sparito")) << log.text();
    EXPECT_EQ(rec.count("focus"), 24u);
}

TEST_F(Upkeep, TheExitEndsAWaitingUpkeep) {
    auto ticks = make_boot_clock_ticks(runtime.executor(), 1h);
    auto s = recording();
    auto done = asio::co_spawn(
        runtime.io(),
        [&]() -> asio::awaitable<void> { co_await periodic_upkeep(std::move(s), *ticks, runtime, exit); },
        asio::use_future);
    // The first tick comes at once; the second is an hour away.
    ASSERT_TRUE(test::wait_until([&] { return rec.count("focus") == 1; }, 60s));
    // The signal is raised before the source is stopped, so an upkeep woken by the stop finds the
    // exit already requested.
    exit.request();
    ticks->stop();
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    // Still one: ending the wait must not pass for a second tick.
    EXPECT_EQ(rec.count("focus"), 1u);
}

TEST(BootClockTicks, MissedPeriodsComeAsABurstWithTheirNumbers) {
    Runtime runtime{1, 1};
    // Ticks 1 to 10 fall due between 500 ms and 5000 ms, so all ten are ready when the 6000 ms
    // spell is over, with a second to spare.
    auto ticks = make_boot_clock_ticks(runtime.executor(), 500ms);
    auto numbers = asio::co_spawn(
        runtime.io(),
        [&]() -> asio::awaitable<std::vector<std::uint64_t>> {
            std::vector<std::uint64_t> got;
            // 99 stands for a source that ended too early; it is not among the expected numbers,
            // so the comparison at the end would show it.
            got.push_back((co_await ticks->next()).value_or(99));
            // The loop is busy for a while (the busy spell is what is being
            // tested, not a wait): the periods counted meanwhile are handed
            // out at once afterwards.
            std::this_thread::sleep_for(6000ms);
            const auto before = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i) got.push_back((co_await ticks->next()).value_or(99));
            // Waiting for each would take five seconds; a busy machine still
            // hands out ready ones far sooner.
            EXPECT_LT(std::chrono::steady_clock::now() - before, 4000ms);
            co_return got;
        },
        asio::use_future);
    ASSERT_EQ(numbers.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(numbers.get(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace norvik::app
