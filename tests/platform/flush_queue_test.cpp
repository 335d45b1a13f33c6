#include <fcntl.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "platform/flush_queue.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// Every flush started is reported once, with its own file, whether the
// queue had room or had to wait for some to end first.
TEST(FlushQueue, ReportsEveryFlushOnceWithItsFile) {
    test::TempDir dir("norvik-flush");
    for (std::size_t depth : {1U, 3U, 64U}) {
        FlushQueue queue(depth);
        std::set<std::size_t> seen;
        std::vector<int> fds;
        auto note = [&](std::vector<FlushQueue::Flushed> ended) {
            for (auto& f : ended) {
                EXPECT_TRUE(f.result) << f.result.error().message();
                EXPECT_TRUE(seen.insert(f.tag).second) << "tag " << f.tag << " twice";
                EXPECT_EQ(f.file.fd(), fds[f.tag]);
            }
        };
        for (std::size_t i = 0; i < 20; ++i) {
            auto file = create_new_file(dir / ("f" + std::to_string(depth) + "-" + std::to_string(i)));
            ASSERT_TRUE(file);
            ASSERT_TRUE(file->write_all("dati", 4));
            fds.push_back(file->fd());
            note(queue.start(i, std::move(*file)));
        }
        note(queue.drain());
        EXPECT_EQ(seen.size(), 20u) << "depth " << depth;
        EXPECT_TRUE(queue.drain().empty());
    }
}

// A descriptor that cannot be flushed is reported as failed, not as done.
TEST(FlushQueue, AFlushThatFailsIsReported) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[1]);
    FlushQueue queue;
    auto ended = queue.start(7, NewFile(pipe_ends[0]));
    for (auto& more : queue.drain()) ended.push_back(std::move(more));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].tag, 7u);
    EXPECT_FALSE(ended[0].result);
}

}  // namespace
}  // namespace norvik::platform
