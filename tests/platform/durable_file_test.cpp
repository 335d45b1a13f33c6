#include <gtest/gtest.h>

#include "platform/durable_file.h"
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
    EXPECT_EQ(read_whole_file(dir.path()).error(), std::errc::is_a_directory);
    test::write_file(dir / "empty", "");
    EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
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
