#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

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

// A failed start writes the file in the runtime folder, where anything may
// stand at its name: a FIFO there holds the start up no longer than a
// missing folder does, and is left as it is.
TEST(StartupErrorFile, AFifoAtItsNameHoldsNothingUp) {
    test::TempDir t;
    const auto fifo = t / kStartupErrorFile;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto written = std::async(std::launch::async, [&] { write_startup_error_file(t.path(), "boom"); });
    const bool returned = written.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) {
        // Let the stuck writer go before the folder goes.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        written.wait();
        ::close(reader);
    }
    EXPECT_TRUE(returned) << "the write waited for a reader";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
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
