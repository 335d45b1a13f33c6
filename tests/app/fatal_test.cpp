#include <gtest/gtest.h>

#include "app/fatal.h"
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
