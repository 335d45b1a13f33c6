#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/durable_file.h"
#include "platform/regular_file.h"
#include "platform/ui_language.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

TEST(DurableFile, ReplacesWholeAndLeavesNoTemporary) {
    test::TempDir dir("norvik-durable");
    const fs::path target = dir / "state.json";
    test::write_file(target, "old");
    ASSERT_TRUE(write_file_atomically(target, std::string(100000, 'n')));
    EXPECT_EQ(test::read_file(target), std::string(100000, 'n'));
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
    EXPECT_EQ(read_whole_file(target).value(), std::string(100000, 'n'));
}

TEST(DurableFile, FailureRemovesTheTemporaryAndKeepsTheTarget) {
    test::TempDir dir("norvik-durable");
    const fs::path target = dir / "busy";
    fs::create_directories(target / "inside");  // cannot be replaced by a file
    auto written = write_file_atomically(target, "new");
    ASSERT_FALSE(written);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(dir / "busy.tmp"));

    auto missing_folder = write_file_atomically(dir / "gone" / "x.json", "new");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(DurableFile, ReadErrorsAreTyped) {
    test::TempDir dir("norvik-durable");
    EXPECT_EQ(read_whole_file(dir / "none").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_whole_file(dir.path()).error(), not_a_file_error());
    test::write_file(dir / "empty", "");
    EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
}

// A small file of the program is read like any outside file: a FIFO, a
// device or a huge file in its place never stalls or floods the program.
TEST(DurableFile, ReadsOnlySmallRegularFilesAndNeverWaits) {
    test::TempDir dir("norvik-durable");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "at-limit", dir / "link-to-file");
    test::write_file(dir / "at-limit", std::string(kSmallFileLimit, 'a'));
    test::write_file(dir / "over-limit", std::string(kSmallFileLimit + 1, 'a'));
    struct Case {
        const char* name;
        std::error_code error;  // none: read whole
    };
    const Case cases[] = {
        {"fifo", not_a_file_error()},
        {"zero", not_a_file_error()},
        {"over-limit", too_large_error()},
        {"at-limit", {}},
        {"link-to-file", {}},
    };
    for (const auto& c : cases) {
        std::expected<std::string, std::error_code> got;
        auto reading = std::async(std::launch::async, [&] { got = read_whole_file(dir / c.name); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Release the reader stuck on the FIFO so the test ends.
            const int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            reading.wait();
            ADD_FAILURE() << c.name << ": the read waited";
            continue;
        }
        if (c.error) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name << ": " << got.error().message();
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error().message();
            EXPECT_EQ(got->size(), kSmallFileLimit) << c.name;
        }
    }
    EXPECT_EQ(read_whole_file(dir / "over-limit", kSmallFileLimit + 1)->size(), kSmallFileLimit + 1);
}

TEST(DurableFile, KeepCopyGivesANewNameTheSameBytesAndNeverOverwrites) {
    test::TempDir dir("norvik-durable");
    const std::string big(3 * kSmallFileLimit, 'b');
    test::write_file(dir / "original", big);
    ASSERT_TRUE(keep_copy(dir / "original", dir / "copy"));
    test::write_file(dir / "original", "changed later, in place");
    EXPECT_TRUE(test::read_file(dir / "copy") == big) << "the copy followed the original";

    test::write_file(dir / "taken", "mine");
    auto refused = keep_copy(dir / "original", dir / "taken");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::file_exists);
    EXPECT_EQ(test::read_file(dir / "taken"), "mine");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    EXPECT_FALSE(keep_copy(dir / "original", dir / "link"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_FALSE(keep_copy(dir / "none", dir / "from-nothing"));
    EXPECT_FALSE(fs::exists(dir / "from-nothing"));
}

TEST(UiLanguage, SettingResolvesAgainstTheSystem) {
    const char* old = std::getenv("LANGUAGE");
    const std::string saved = old ? old : "";
    ::setenv("LANGUAGE", "it_IT.UTF-8", 1);
    EXPECT_EQ(resolve_ui_language(UiLanguage::automatic), Language::it);
    EXPECT_EQ(resolve_ui_language(UiLanguage::en), Language::en);
    ::setenv("LANGUAGE", "fr_FR", 1);
    EXPECT_EQ(resolve_ui_language(UiLanguage::automatic), Language::en);
    EXPECT_EQ(resolve_ui_language(UiLanguage::it), Language::it);
    if (old) ::setenv("LANGUAGE", saved.c_str(), 1);
    else ::unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace norvik::platform
