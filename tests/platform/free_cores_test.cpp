#include <sched.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/free_cores.h"
#include "platform/named_thread.h"
#include "support/thread_facts.h"

namespace norvik::platform {
namespace {

TEST(FreeCores, UsableCoresLessTheOtherRunnableThreads) {
    struct Case {
        unsigned usable;
        const char* loadavg;
        unsigned free;
    };
    const Case cases[] = {
        {8, "0.10 0.20 0.30 1/512 4242\n", 8},   // only the caller runs
        {8, "3.00 2.00 1.00 4/600 4242\n", 5},
        {8, "36.1 14.7 9.40 31/900 4242\n", 1},  // more runnable than cores
        {8, "8.00 8.00 8.00 9/900 4242\n", 1},
        {4, "1.00 1.00 1.00 2/10 1", 3},
        {0, "0.00 0.00 0.00 1/10 1", 1},          // a usable count of 0 is taken as 1
        {8, "", 8},                                // unreadable: the usable cores
        {8, "0.10 0.20 0.30 x/512 4242", 8},
        {8, "0.10 0.20 0.30 0/512 4242", 8},
        {8, "0.10 0.20", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(free_cores_from(c.usable, c.loadavg), c.free) << c.loadavg;
    EXPECT_GE(free_cores(), 1u);
    // Hardware threads of one core count once; never more than may be used.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(physical_cores(), 1u);
    EXPECT_LE(physical_cores(), static_cast<unsigned>(CPU_COUNT(&set)));
}

// The threads of a group run beside each other and their owner, with the
// group's name and stack size, until the owner joins them.
TEST(NamedThreadGroup, ThreadsRunTogetherUntilJoined) {
    constexpr std::size_t kStack = 2 * 1024 * 1024;
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool released = false;
    std::vector<std::string> names;
    std::vector<std::size_t> stacks;
    NamedThreadGroup group("norvik-gruppo-lungo", kStack);
    for (int t = 0; t < 3; ++t) {
        ASSERT_TRUE(group.start([&] {
            const auto thread = test::current_thread_facts();
            std::unique_lock lock(mutex);
            names.push_back(thread.name);
            stacks.push_back(thread.stack_size);
            ++arrived;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            throw std::runtime_error("a body that throws ends only its thread");
        }));
    }
    EXPECT_EQ(group.size(), 3u);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return arrived == 3; }));
        released = true;
    }
    changed.notify_all();
    group.join();
    for (const auto& name : names) EXPECT_EQ(name, "norvik-gruppo-l");
    for (const auto stack : stacks) {
        EXPECT_GE(stack, kStack);
        EXPECT_LT(stack, 2 * kStack);
    }
}

}  // namespace
}  // namespace norvik::platform
