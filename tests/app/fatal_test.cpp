#include <gtest/gtest.h>

#include "app/fatal.h"
#include "platform/name_traps.h"
#include "support/temp_dir.h"

namespace norvik::app {
namespace {

TEST(StartupErrorFile, HoldsOnlyTheLastMessageByteForByte) {
    test::TempDir t;
    const auto folder = t / "data/logs";  // missing: created
    write_startup_error_file(folder, "primo errore");
    const std::string second = "Norvik won't start: boom\n\nistanza unica non garantita (x): y";
    write_startup_error_file(folder, second);
    EXPECT_EQ(test::read_file(folder / kStartupErrorFile), second + "\n");
}

TEST(StartupErrorFile, UnwritableFolderOnlyCostsTheFile) {
    test::TempDir t;
    test::write_file(t / "file", "x");
    write_startup_error_file(t / "file/logs", "boom");  // must not throw or crash
    EXPECT_FALSE(std::filesystem::exists(t / "file/logs"));
}

// A failed start writes the file in the runtime folder, where anything may
// stand at its name: a FIFO there holds the start up no longer than a
// missing folder does, and nothing is written through a link or into
// another name of someone's file. The message takes the name.
TEST(StartupErrorFile, WhateverStandsAtItsNameHoldsNothingUpAndIsNeverWrittenThrough) {
    test::TempDir t;
    for (const auto& trap : test::name_traps(t.path())) {
        SCOPED_TRACE(trap.name);
        const auto folder = t / trap.name;
        std::filesystem::create_directories(folder);
        trap.place(folder / kStartupErrorFile);
        EXPECT_TRUE(test::ends_within_deadline([&] { write_startup_error_file(folder, "boom"); },
                                               folder / kStartupErrorFile))
            << "the write waited for a reader";
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / kStartupErrorFile)));
        EXPECT_EQ(test::read_file(folder / kStartupErrorFile), "boom\n");
    }
    test::expect_traps_untouched(t.path());
}

TEST(FatalStartupError, ExitsWithCodeOneAndWritesTheFile) {
    test::TempDir t;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EXIT(fatal_startup_error(t / "logs", "messaggio fatale"), ::testing::ExitedWithCode(1),
                "Norvik: messaggio fatale");
    EXPECT_EQ(test::read_file(t / "logs" / kStartupErrorFile), "messaggio fatale\n");
}

}  // namespace
}  // namespace norvik::app
