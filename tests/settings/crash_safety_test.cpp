// A process killed in the middle of saving leaves either the old or the new
// config.json, never a partial one.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "settings/config_file.h"
#include "settings/config_writer.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

TEST(CrashSafety, KilledSaverLeavesOldOrNewText) {
    test::TempDir dir("norvik-settings");
    const fs::path file = dir / "config.json";
    Config a;
    Config b;
    b.chat.personality = std::string(64 * 1024, 'x');  // a long text gives the kill room to land mid-write
    b.focus.minutes = 40;
    const std::string text_a = *serialize_config(a);
    const std::string text_b = *serialize_config(b);
    ASSERT_TRUE(save_config(file, a));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Each round lets the saver finish 0, 1 or 2 saves (it says so through a
    // pipe) and then kills it a random moment into its next one, within the
    // time a save has been seen to take: a slow or loaded machine moves the
    // kill with its saves instead of killing every save before its end.
    auto save_time = std::chrono::microseconds(2000);
    int changes_seen = 0;
    std::string last = text_a;
    for (int round = 0; round < 120; ++round) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            for (bool flip = true;; flip = !flip) {
                (void)save_config(file, flip ? b : a);
                const char saved = 's';
                (void)!::write(done[1], &saved, 1);
            }
        }
        ::close(done[1]);
        const int saves_first = round % 3;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < saves_first; ++i) {
            pollfd ready{done[0], POLLIN, 0};
            char saved = 0;
            ASSERT_EQ(::poll(&ready, 1, 60'000), 1) << "round " << round << ": no save within a minute";
            ASSERT_EQ(::read(done[0], &saved, 1), 1);
        }
        if (saves_first > 0) {
            const auto each = std::chrono::duration_cast<std::chrono::microseconds>(
                (std::chrono::steady_clock::now() - started) / saves_first);
            save_time = std::max(save_time, each);
        }
        std::uniform_int_distribution<long> delay_us(0, save_time.count());
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(done[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string now = test::read_file(file);
        ASSERT_TRUE(now == text_a || now == text_b)
            << "round " << round << " (seed " << seed << "): " << now.size() << " bytes";
        if (now != last) ++changes_seen;
        last = now;
    }
    // A damaged file would have been set aside by the next save.
    EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
    EXPECT_GT(changes_seen, 0) << "the saver never finished a save: the test proved nothing";
}

}  // namespace
}  // namespace norvik
