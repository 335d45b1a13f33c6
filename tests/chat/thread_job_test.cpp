// Waiting for a job on a thread of its own: the waiter wakes as the job ends
// rather than at the end of its step, gives up at its limit, and a wait torn
// down with its loop leaves the job nothing to wake.
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "chat/thread_job.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;

// A job that ends when the test says so.
struct HeldJob {
    std::promise<void> release;
    std::shared_ptr<ThreadJobState<int>> job;
    HeldJob() {
        job = start_thread_job([ended = release.get_future().share()] {
            ended.wait();
            return 7;
        });
    }
};

// Waits on a loop of its own until the job has ended.
void wait_until_ended(ThreadJobState<int>& job) {
    asio::io_context loop;
    auto done = asio::co_spawn(loop, wait_thread_job(job, 24h), asio::use_future);
    loop.run();
    ASSERT_TRUE(done.get());
}

TEST(ThreadJob, WaiterWakesAsTheJobEndsNotAtTheEndOfItsStep) {
    HeldJob held;
    asio::io_context loop;
    // Steps and limit of a day: only the job's own wake-up ends this wait.
    auto done = asio::co_spawn(loop, wait_thread_job(*held.job, 24h, 24h), asio::use_future);
    std::jthread runner([&] { loop.run(); });
    held.release.set_value();
    EXPECT_TRUE(done.get());
    std::lock_guard lock(held.job->mutex);
    EXPECT_EQ(held.job->value, 7);
    EXPECT_FALSE(held.job->wake) << "the finished wait left its wake-up behind";
}

TEST(ThreadJob, JobStillRunningAtTheLimitIsNotDone) {
    HeldJob held;
    {
        asio::io_context loop;
        auto done = asio::co_spawn(loop, wait_thread_job(*held.job, 1ms), asio::use_future);
        loop.run();
        EXPECT_FALSE(done.get());
    }
    {
        std::lock_guard lock(held.job->mutex);
        EXPECT_FALSE(held.job->wake) << "the wait that gave up left its wake-up behind";
    }
    held.release.set_value();
    wait_until_ended(*held.job);
}

TEST(ThreadJob, WaitTornDownWithItsLoopLeavesNothingToWake) {
    HeldJob held;
    {
        asio::io_context loop;
        asio::co_spawn(loop, wait_thread_job(*held.job, 24h, 24h), [](std::exception_ptr, bool) {});
        // Runs the wait up to its timer, then ends the loop with the wait still pending.
        while (true) {
            loop.poll();
            std::lock_guard lock(held.job->mutex);
            if (held.job->wake) break;
        }
        loop.stop();
    }
    {
        std::lock_guard lock(held.job->mutex);
        EXPECT_FALSE(held.job->wake) << "a wait destroyed with its loop is still to be woken";
    }
    held.release.set_value();  // the job ends with no loop to post to
    wait_until_ended(*held.job);
}

}  // namespace
}  // namespace norvik::chat
