// The allocator's hold on memory once bounded as the program does at its
// start. Each case runs in a child process of its own: the settings are for
// a whole process, and the figures are that process's own memory, which no
// other work on the machine moves.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_pools.h"
#include "support/sanitizer.h"

namespace norvik::platform {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr const char* kOtherAllocator = "the memory checker's allocator, which keeps what is freed a while, stands in "
                                        "for the system's bounded here";

// This process's own anonymous memory in use, in bytes.
long own_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) return std::atol(line.c_str() + 8) * 1024;
    }
    return -1;
}

// Runs `work` in a child whose allocator is bounded first; its figures, or
// nothing when the child failed.
template <class Figures>
std::optional<Figures> in_child(const std::function<Figures()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        bound_memory_pools();
        const Figures figures = work();
        const bool sent = ::write(ends[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    Figures figures{};
    const bool got = pid > 0 && ::read(ends[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::close(ends[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return figures;
}

void touch(void* block, std::size_t size) { std::memset(block, 0x5a, size); }

// The allocator's pools, as it lists them.
int pools() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* report = ::open_memstream(&text, &size);
    if (!report) return -1;
    ::malloc_info(0, report);
    std::fclose(report);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
    std::free(text);
    return count;
}

// Large buffers (a scanned page, a file's pieces) go back to the system as
// soon as they are freed, also after a larger one was freed before them, which
// would otherwise make the allocator keep every later one in its pools.
TEST(MemoryPools, LargeBlocksGoBackWhenFreed) {
    if (test::kAddressSanitizer) GTEST_SKIP() << kOtherAllocator;
    const auto kept = in_child<long>([] {
        const long before = own_memory();
        void* first = std::malloc(8 * kMiB);
        touch(first, 8 * kMiB);
        std::free(first);
        std::vector<void*> pages;
        for (int i = 0; i < 48; ++i) {
            pages.push_back(std::malloc(kMiB));
            touch(pages.back(), kMiB);
        }
        void* after_them = std::malloc(64);  // keeps the pool's end in use
        for (void* p : pages) std::free(p);
        const long kept_now = own_memory() - before;
        std::free(after_them);
        return kept_now;
    });
    ASSERT_TRUE(kept);
    EXPECT_LT(*kept, static_cast<long>(8 * kMiB)) << "of 48 MiB freed";
}

// Many threads that each allocated a lot and freed most of it (what large
// work leaves: a few blocks still in use between freed ones) hold it until
// it is given back; the pools they share stay few.
TEST(MemoryPools, FreedMemoryGoesBackAfterLargeWorkAndThePoolsStayFew) {
    if (test::kAddressSanitizer) GTEST_SKIP() << kOtherAllocator;
    constexpr int kThreads = 16;
    // Per thread: 4 MiB in 16 KiB blocks, one in 64 kept.
    constexpr int kBlocks = 256;
    constexpr std::size_t kBlock = 16 * 1024;
    struct Figures {
        long held_after = 0;  // bytes still held once given back
        int pools = 0;
        int pools_before = 0;
    };
    const auto figures = in_child<Figures>([] {
        // Pools made before (by this test program's earlier threads) stay.
        const int pools_before = pools();
        std::vector<std::vector<void*>> kept(kThreads);
        std::barrier all_allocating(kThreads);
        const long before = own_memory();
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    all_allocating.arrive_and_wait();  // every thread alive at once
                    std::vector<void*> blocks;
                    for (int i = 0; i < kBlocks; ++i) {
                        blocks.push_back(std::malloc(kBlock));
                        touch(blocks.back(), kBlock);
                    }
                    for (int i = 0; i < kBlocks; ++i) {
                        if (i % 64 == 63) kept[t].push_back(blocks[i]);
                        else std::free(blocks[i]);
                    }
                });
            }
        }
        give_back_free_memory();
        Figures out;
        out.held_after = own_memory() - before;
        out.pools = pools();
        out.pools_before = pools_before;
        return out;
    });
    ASSERT_TRUE(figures);
    EXPECT_LT(figures->held_after, static_cast<long>(8 * kMiB)) << "of 64 MiB allocated, 1 MiB kept";
    EXPECT_LE(figures->pools, std::max(figures->pools_before, 4)) << figures->pools_before << " before";
}

}  // namespace
}  // namespace norvik::platform
