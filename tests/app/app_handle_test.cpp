#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/app_handle.h"
#include "core/async_lock.h"
#include "support/child_process.h"

namespace norvik::app {
namespace {

// A state made on the run's runtime, as the run's own are: a timer and a lock.
struct Waits {
    explicit Waits(const asio::any_io_executor& ex) : timer(ex, std::chrono::hours(1)), turn(ex) {}
    asio::steady_timer timer;
    AsyncLock turn;
};

// Looks the states up when it goes, as a task's guard does on its way out.
struct LooksUpOnItsWay {
    ManagedStates* states;
    std::atomic<bool>* found;
    ~LooksUpOnItsWay() { found->store(states->find<Waits>() != nullptr); }
};

asio::awaitable<void> waiting_task(ManagedStates* states, Waits* waits, std::atomic<bool>* started,
                                   std::atomic<bool>* found) {
    LooksUpOnItsWay guard{states, found};
    started->store(true);
    co_await waits->timer.async_wait(asio::use_awaitable);
}

// At the run's end a task still waiting goes first, while the states it may
// reach are there; then the states, while the runtime their timers and locks
// belong to is there; then the runtime.
TEST(AppHandle, WaitingTasksGoBeforeTheStatesAndTheStatesBeforeTheirRuntime) {
    const shell::AppConfig config;
    auto app = std::make_unique<App>(config);
    auto waits = std::make_shared<Waits>(app->runtime().executor());
    app->states().manage(waits);
    std::atomic<bool> started{false}, found{false};
    app->runtime().spawn(waiting_task(&app->states(), waits.get(), &started, &found));
    ASSERT_TRUE(test::wait_until([&] { return started.load(); }, std::chrono::seconds(60)));
    waits.reset();
    app.reset();
    EXPECT_TRUE(found.load()) << "the waiting task went after the states";
}

}  // namespace
}  // namespace norvik::app
