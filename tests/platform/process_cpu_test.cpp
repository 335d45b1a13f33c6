// The processor time of the program's descendant processes, read from the
// system: a child and its own child that have each spent a known time.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "platform/process_cpu.h"

namespace norvik::platform {
namespace {

using namespace std::chrono_literals;

// Spends at least `ms` of processor time under `name`, says so on `done`,
// then waits until `hold` closes. Only what a forked child may call.
[[noreturn]] void spin_then_wait(const char* name, long ms, int done, int hold) {
    ::prctl(PR_SET_NAME, name);
    timespec t{};
    do {
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    } while (t.tv_sec * 1000 + t.tv_nsec / 1'000'000 < ms);
    const char byte = 1;
    (void)!::write(done, &byte, 1);
    char ignored;
    (void)!::read(hold, &ignored, 1);
    ::_exit(0);
}

TEST(ProcessCpu, DescendantsByNameWithTheTimeTheySpent) {
    int done[2], hold[2];
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(hold[1]);
        if (::fork() == 0) spin_then_wait("norvik-spin-gc", 60, done[1], hold[0]);
        spin_then_wait("norvik-spin-ch", 120, done[1], hold[0]);
    }
    ::close(hold[0]);
    ::close(done[1]);
    char byte;
    ASSERT_EQ(::read(done[0], &byte, 1), 1);
    ASSERT_EQ(::read(done[0], &byte, 1), 1);

    const auto times = descendant_cpu_times("norvik-spin");
    EXPECT_TRUE(descendant_cpu_times("norvik-none").empty());
    ::close(hold[1]);  // both end
    ::close(done[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_EQ(times.size(), 2u);
    ASSERT_TRUE(times.contains(child));
    // The system counts in ticks of 10 ms.
    EXPECT_GE(times.at(child), 110ms);
    for (const auto& [pid, spent] : times) {
        if (pid != child) EXPECT_GE(spent, 50ms);
    }
}

}  // namespace
}  // namespace norvik::platform
