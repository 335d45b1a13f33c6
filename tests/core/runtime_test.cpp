/*
 * Exercises Runtime with real threads: coroutines run on its task threads, run_blocking sends a
 * function to a separate pool, and the coroutine resumes with the result. Results leave through
 * promises or futures, and the test thread waits on them before it checks.
 */
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "core/runtime.h"

namespace norvik {
namespace {

TEST(Runtime, BlockingWorkRunsOffTheTaskThreadsAndResumesOnThem) {
    Runtime rt(1, 2);
    std::promise<std::pair<std::thread::id, std::thread::id>> done;
    rt.spawn([&]() -> asio::awaitable<void> {
        const auto task_thread = std::this_thread::get_id();
        const auto worker = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
        // With a single task thread, resuming on the task threads means resuming on this very one.
        EXPECT_EQ(std::this_thread::get_id(), task_thread);
        done.set_value({task_thread, worker});
    });
    const auto [task_thread, worker] = done.get_future().get();
    EXPECT_NE(task_thread, worker);
}

TEST(Runtime, BlockingResultOfMoveOnlyType) {
    Runtime rt(1, 1);
    std::promise<int> done;
    rt.spawn([&]() -> asio::awaitable<void> {
        // A unique_ptr cannot be copied, so the result has to be moved all the way from the worker
        // to the coroutine.
        auto p = co_await rt.run_blocking([] { return std::make_unique<int>(42); });
        done.set_value(*p);
    });
    EXPECT_EQ(done.get_future().get(), 42);
}

// A timer's thread runs what it woke for; work handed in from outside still
// runs side by side on the group's threads: two tasks that each wait for the
// other to start only finish when both run at once.
TEST(Runtime, WorkFromOutsideRunsSideBySideOnTheTaskThreads) {
    Runtime rt(2, 1);
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    std::set<std::thread::id> threads;
    // Blocks its thread on purpose until both tasks are in; the wait releases the mutex, which
    // lets the second one enter. Run one after the other, the first would time out after 60
    // seconds and return false.
    const auto meet = [&] {
        std::unique_lock lock(m);
        ++started;
        threads.insert(std::this_thread::get_id());
        cv.notify_all();
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return started == 2; });
    };
    auto a = asio::co_spawn(rt.io(), [&]() -> asio::awaitable<bool> { co_return meet(); }, asio::use_future);
    auto b = asio::co_spawn(rt.io(), [&]() -> asio::awaitable<bool> { co_return meet(); }, asio::use_future);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(threads.size(), 2u);
}

TEST(Runtime, TimersAndTheBlockingPoolKeepWorkingAfterATaskThreadWasBusy) {
    Runtime rt(2, 1);
    auto done = asio::co_spawn(
        rt.io(),
        [&]() -> asio::awaitable<int> {
            int rounds = 0;
            for (int i = 0; i < 20; ++i) {
                // The timer uses the coroutine's own executor, so each round goes from a timer
                // wake-up to the pool and back. A round that got lost would leave the future
                // waiting.
                asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
                co_await t.async_wait(asio::use_awaitable);
                rounds += co_await rt.run_blocking([] { return 1; });
            }
            co_return rounds;
        },
        asio::use_future);
    EXPECT_EQ(done.get(), 20);
}

}  // namespace
}  // namespace norvik
