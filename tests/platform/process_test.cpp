#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "platform/process.h"
#include "support/child_process.h"

namespace norvik::platform {
namespace {

// The facts of this process, of a later one and of one that has ended. Run
// with a scribbling allocator (MALLOC_PERTURB_, set by the build) so that a
// fact read from freed text shows as a missing one.
TEST(ProcessFacts, NameARunningProcessAndNoneThatHasEnded) {
    const auto self = process_facts(static_cast<int>(::getpid()));
    ASSERT_TRUE(self) << "this process's facts could not be read";
    EXPECT_TRUE(self->this_user);
    EXPECT_FALSE(self->identity.empty());
    const auto again = process_facts(static_cast<int>(::getpid()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->identity, self->identity);
    EXPECT_EQ(again->started, self->started);

    test::ChildProcess later({"/bin/sleep", "600"});
    ASSERT_GT(later.pid(), 0);
    const auto child = process_facts(later.pid());
    ASSERT_TRUE(child) << "the facts of the started process could not be read";
    EXPECT_TRUE(child->this_user);
    EXPECT_NE(child->identity, self->identity);
    // Both starts are counted from the same boot: the order is exact.
    EXPECT_GE(child->started, self->started);

    later.signal(SIGKILL);
    ASSERT_TRUE(later.wait(std::chrono::seconds(60)));
    // Its number may have been given to a new process since, never its identity.
    const auto ended = process_facts(later.pid());
    EXPECT_TRUE(!ended || ended->identity != child->identity);

    for (const int no_process : {0, -1}) EXPECT_FALSE(process_facts(no_process)) << no_process;
}

}  // namespace
}  // namespace norvik::platform
