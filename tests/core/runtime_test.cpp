#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime.h"

namespace norvik {
namespace {

TEST(Runtime, BlockingWorkRunsOffTheTaskThreadsAndResumesOnThem) {
    Runtime rt(1, 2);
    std::promise<std::pair<std::thread::id, std::thread::id>> done;
    rt.spawn([&]() -> asio::awaitable<void> {
        const auto task_thread = std::this_thread::get_id();
        const auto worker = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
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
        auto p = co_await rt.run_blocking([] { return std::make_unique<int>(42); });
        done.set_value(*p);
    });
    EXPECT_EQ(done.get_future().get(), 42);
}

}  // namespace
}  // namespace norvik
