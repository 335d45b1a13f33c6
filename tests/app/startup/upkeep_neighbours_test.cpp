// The upkeep joined to its real neighbours: the desktop's focus session and
// break tracker (over the desktop's stand-ins) and the companions' arrival
// queue, each turned by the upkeep's ticks and by nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/startup/scripted_ticks.h"
#include "app/startup/upkeep_neighbours.h"
#include "companions/notices/notices.h"
#include "core/language.h"
#include "core/stop_signal.h"
#include "desktop/fakes.h"
#include "desktop/focus/focus_run.h"
#include "support/child_process.h"

namespace norvik::app {
namespace {
using namespace std::chrono_literals;
using desktop::FocusSession;
using desktop::PhaseKind;

TickEnd one_tick(UpkeepServices& s, std::uint64_t n, Runtime& runtime) {
    return asio::co_spawn(runtime.io(), run_upkeep_tick(s, n, runtime), asio::use_future).get();
}

void run_ticks(UpkeepServices s, std::vector<std::uint64_t> numbers, Runtime& runtime, StopSignal& exit) {
    test::ScriptedTicks ticks(std::move(numbers));
    auto done = asio::co_spawn(runtime.io(), periodic_upkeep(std::move(s), ticks, runtime, exit), asio::use_future);
    ASSERT_EQ(done.wait_for(120s), std::future_status::ready);
    done.get();
}

// The desktop over its stand-ins, counting what its two ticks ask of the pet
// and of the user's idle time.
class UpkeepDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(Language::it);
        {
            std::lock_guard lock(w.config_mutex);
            w.config.pause = {true, 15};
        }
        auto& pet = w.app->pet;
        pet.anim_and_reading = [this] {
            ++poses;
            return desktop::PetServices::AnimAndReading{pet::PetAnim::idle, 0};
        };
        pet.set_anim = [this](pet::PetAnim a) {
            if (a == pet::PetAnim::read) ++reads;
        };
        w.app->user_idle_ms = [this] {
            ++idle_reads;
            return std::optional<std::uint64_t>(0);
        };
        w.app->questions.ask = [this](std::string text, std::vector<desktop::AskAction>) -> asio::awaitable<desktop::AskOutcome> {
            {
                std::lock_guard lock(mutex);
                questions.push_back(std::move(text));
            }
            co_return desktop::AskOutcome{std::nullopt};
        };
        w.app->questions.ask_if_current = [this](std::string text, std::vector<desktop::AskAction>,
                                                 std::function<bool()>) -> asio::awaitable<desktop::AskOutcome> {
            {
                std::lock_guard lock(mutex);
                questions.push_back(std::move(text));
            }
            co_return desktop::AskOutcome{std::nullopt};
        };
        services = quiet_upkeep_services();
        join_desktop_duties(services, [this] { return w.app; }, exit);
    }
    // A session of 25 minutes; what its start asked of the pet is not counted.
    void start_work_phase() {
        w.run(desktop::start_focus(w.app, 25));
        poses = 0;
        reads = 0;
    }
    std::size_t question_count() {
        std::lock_guard lock(mutex);
        return questions.size();
    }

    desktop::test::DesktopWorld w;
    StopSignal exit;
    UpkeepServices services;
    std::atomic<int> poses{0}, reads{0}, idle_reads{0};
    std::mutex mutex;
    std::vector<std::string> questions;
};

TEST_F(UpkeepDesktop, EveryTickTurnsTheFocusSessionAndTheBreakTrackerOnce) {
    start_work_phase();
    run_ticks(services, test::first_ticks(6), w.rt, exit);
    // The work phase runs: each focus turn looks at the pet once and sets it
    // reading; each break turn reads the idle time once.
    EXPECT_EQ(poses.load(), 6);
    EXPECT_EQ(reads.load(), 6);
    EXPECT_EQ(idle_reads.load(), 6);
    EXPECT_EQ(question_count(), 0u);

    // Twenty-five minutes later the next tick ends the phase and asks once.
    w.clock.advance(25min);
    EXPECT_EQ(one_tick(services, 6, w.rt), TickEnd::go_on);
    ASSERT_TRUE(test::wait_until([&] { return question_count() == 1; }, 60s));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(questions[0], "Fatto: 25 minuti. Pausa di 5 minuti?");
    }
    // The next tick finds no phase running: nothing ends twice.
    EXPECT_EQ(one_tick(services, 7, w.rt), TickEnd::go_on);
    EXPECT_FALSE(w.app->focus->with([](const FocusSession& s) { return s.running.has_value(); }));
    EXPECT_EQ(idle_reads.load(), 8);
    EXPECT_EQ(question_count(), 1u);
}

TEST_F(UpkeepDesktop, WithoutTheDesktopBothDutiesAreSkipped) {
    UpkeepServices s = quiet_upkeep_services();
    join_desktop_duties(s, [] { return std::shared_ptr<desktop::DesktopApp>(); }, exit);
    start_work_phase();
    run_ticks(std::move(s), test::first_ticks(3), w.rt, exit);
    EXPECT_EQ(poses.load(), 0);
    EXPECT_EQ(idle_reads.load(), 0);
}

// A window event loop that has ended runs nothing it is handed: the focus
// turn waits for it forever, but the exit still ends the tick, and no second
// turn piles up behind the first.
TEST(UpkeepDesktopAtExit, AFocusTurnStuckOnAnEndedEventLoopDoesNotHoldTheExit) {
    Runtime runtime{2, 2};
    desktop::test::FakeClock clock;
    std::mutex mutex;
    std::vector<std::function<void()>> parked;
    auto app = std::make_shared<desktop::DesktopApp>(runtime, clock, [&](std::function<void()> fn) {
        std::lock_guard lock(mutex);
        parked.push_back(std::move(fn));
    });
    std::atomic<bool> reading{false};
    app->pet.anim_and_reading = [] { return desktop::PetServices::AnimAndReading{pet::PetAnim::idle, 0}; };
    app->pet.set_anim = [&](pet::PetAnim) { reading = true; };
    app->focus->with([](FocusSession& s) {
        s.running = PhaseKind::work;
        s.phase_end = 1u << 30;
        s.work_secs = 25 * 60;
        return 0;
    });
    const auto parked_count = [&] {
        std::lock_guard lock(mutex);
        return parked.size();
    };

    StopSignal exit;
    UpkeepServices s = quiet_upkeep_services();
    join_desktop_duties(s, [app] { return app; }, exit);
    auto tick = asio::co_spawn(runtime.io(), run_upkeep_tick(s, 0, runtime), asio::use_future);
    ASSERT_TRUE(test::wait_until([&] { return parked_count() == 1; }, 60s));
    exit.request();
    ASSERT_EQ(tick.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(tick.get(), TickEnd::go_on);

    exit.reset();
    EXPECT_EQ(one_tick(s, 1, runtime), TickEnd::go_on);
    EXPECT_EQ(parked_count(), 1u) << "a second turn started while the first still waits";

    // The loop runs again after all: the first turn finishes.
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(mutex);
        work.swap(parked);
    }
    for (auto& fn : work) fn();
    ASSERT_TRUE(test::wait_until([&] { return reading.load(); }, 60s));
}

// The companions' queue with a pet that is free or not, and no archive (the
// notice task then ends at once and clears the busy flag).
class UpkeepArrivals : public ::testing::Test {
protected:
    void SetUp() override {
        states.manage(std::make_shared<companions::Notices>());
        env = std::make_shared<companions::CompanionEnv>(runtime, states);
        env->clocks.steady_now = [this] { return now; };
        env->pet.free_for_notice = [this] { return pet_free.load(); };
        states.manage(env);
        services = quiet_upkeep_services();
        join_companion_duties(services, [this] { return companions::companion_env(states); });
    }
    companions::Notices& notices() { return companions::notices_state(*env); }
    std::size_t pending() {
        std::lock_guard lock(notices().arrivals_mutex);
        return notices().arrived.size();
    }
    void arrive(std::size_t count) {
        std::vector<std::filesystem::path> paths;
        for (std::size_t i = 0; i < count; ++i) paths.push_back("/home/u/Download/f" + std::to_string(i) + ".pdf");
        companions::add_arrived_paths(notices(), paths, now);
    }

    Runtime runtime{2, 2};
    ManagedStates states;
    std::shared_ptr<companions::CompanionEnv> env;
    UpkeepServices services;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
    std::atomic<bool> pet_free{true};
};

TEST_F(UpkeepArrivals, ArrivalsGoToTheNoticeTwoHundredAtATimeOnceQuietAndThePetIsFree) {
    arrive(250);
    now += 4s;
    one_tick(services, 0, runtime);
    EXPECT_EQ(pending(), 250u) << "still arriving: not quiet for 5 s yet";

    now += 1s;
    pet_free = false;
    one_tick(services, 1, runtime);
    EXPECT_EQ(pending(), 250u) << "the pet is busy";

    pet_free = true;
    one_tick(services, 2, runtime);
    EXPECT_EQ(pending(), 50u);
    // One notice at a time: the rest waits until the first one is done.
    ASSERT_TRUE(test::wait_until([&] { return !notices().busy.load(); }, 60s));
    one_tick(services, 3, runtime);
    EXPECT_EQ(pending(), 0u);
    ASSERT_TRUE(test::wait_until([&] { return !notices().busy.load(); }, 60s));
    std::lock_guard lock(notices().arrivals_mutex);
    EXPECT_FALSE(notices().first_arrival);
    EXPECT_FALSE(notices().last_arrival);
}

TEST_F(UpkeepArrivals, ABusyNoticeKeepsTheQueueAndThePetIsNotAsked) {
    arrive(3);
    now += 60s;
    notices().busy = true;
    std::atomic<int> asked{0};
    env->pet.free_for_notice = [&] {
        ++asked;
        return true;
    };
    one_tick(services, 0, runtime);
    EXPECT_EQ(pending(), 3u);
    EXPECT_EQ(asked.load(), 0);
    notices().busy = false;
    one_tick(services, 1, runtime);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(asked.load(), 1);
}

}  // namespace
}  // namespace norvik::app
