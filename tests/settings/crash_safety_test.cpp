// A process killed in the middle of saving leaves either the old or the new
// config.json, never a partial one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A save (read, check, write, two flushes) takes a few milliseconds here.
    std::uniform_int_distribution<int> delay_us(0, 30000);
    int changes_seen = 0;
    std::string last = text_a;
    for (int round = 0; round < 120; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (bool flip = true;; flip = !flip) (void)save_config(file, flip ? b : a);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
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
