// Writing config.json: atomic replacement, damaged files set aside, no write
// when nothing changed, no re-created folder when the drive is gone.
#include <sys/stat.h>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "settings/config_file.h"
#include "settings/config_reader.h"
#include "settings/config_writer.h"
#include "support/log_capture.h"
#include "settings/fixtures.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

class SaveConfig : public test::SettingsFolderTest {
protected:

    // Differs from a default Config in one value, so the tests have two records with different
    // texts to save in turn.
    static Config changed() {
        Config c;
        c.focus.minutes = 40;
        return c;
    }
};

TEST_F(SaveConfig, WritesTheExactTextAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(save_config(file, changed()));
    EXPECT_EQ(test::read_file(file), *serialize_config(changed()));
    // The new text goes to a neighbour in the same folder first, because a rename replaces a file
    // atomically only within one file system.
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
    EXPECT_EQ(config_temp_path(file), dir / "config.json.tmp");
}

TEST_F(SaveConfig, SameTextIsNotWrittenAgain) {
    ASSERT_TRUE(save_config(file, changed()));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(save_config(file, changed()));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A replacement by rename brings a new inode, so an unchanged number proves that no write took
    // place. Timestamps could miss a quick rewrite.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced although nothing changed";

    ASSERT_TRUE(save_config(file, Config{}));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(SaveConfig, DamagedFileIsSetAsideUnderTheFirstFreeName) {
    test::LogCapture logs({"norvik_lib::settings"});
    test::write_file(file, "{ damaged");
    ASSERT_TRUE(save_config(file, changed()));
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), "{ damaged");
    EXPECT_EQ(*deserialize_config(test::read_file(file)), changed());
    EXPECT_TRUE(logs.contains("[warning][norvik_lib::settings] config.json non valido messo da parte in " +
                              (dir / "config.json.bak").string()));

    // The next damaged file goes to .bak-2; a valid one is never copied.
    test::write_file(file, "\xEF\xBB\xBF{}");
    // The bytes EF BB BF are a byte order mark. The reader does not accept it, so even an
    // otherwise valid `{}` counts as damaged and is kept.
    ASSERT_TRUE(save_config(file, Config{}));
    EXPECT_EQ(test::read_file(dir / "config.json.bak-2"), "\xEF\xBB\xBF{}");
    ASSERT_TRUE(save_config(file, changed()));
    EXPECT_FALSE(fs::exists(dir / "config.json.bak-3"));
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), "{ damaged");
}

TEST_F(SaveConfig, InvalidUtf8OnDiskIsDamaged) {
    // The JSON around it is well formed; FF, which never occurs in UTF-8, is the only damage.
    test::write_file(file, "{\"chat\":{\"personality\":\"\xFF\"}}");
    ASSERT_TRUE(save_config(file, changed()));
    EXPECT_TRUE(fs::exists(dir / "config.json.bak"));
}

// The save reads what is there as the start does, so the two agree: what is
// not a file is simply replaced, and a file too big to read is still the
// user's and is set aside first.
TEST_F(SaveConfig, WhatStandsInTheFilesPlaceIsReadAsAtStart) {
    // Valid JSON padded with spaces to two bytes over 1 MiB, so that size is the only thing that
    // can make it unreadable.
    const std::string oversized = "{}" + std::string(1024 * 1024, ' ');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<std::string> set_aside;  // what config.json.bak must hold
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, std::nullopt},
        {"a file over 1 MiB", [&] { test::write_file(file, oversized); }, oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a symlink itself and not its target, so the link of the previous case
        // goes and /dev/zero stays.
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        c.make();
        std::expected<void, SettingsError> saved;
        // Opening a FIFO for reading blocks until someone opens it for writing, so a plain read of
        // the old file would hang the save forever.
        ASSERT_TRUE(test::finishes_without_a_writer(file, [&] { saved = save_config(file, changed()); }))
            << "the save waited";
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(*deserialize_config(test::read_file(file)), changed());
        if (c.set_aside) {
            // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of over 1
            // MiB.
            EXPECT_TRUE(test::read_file(dir / "config.json.bak") == *c.set_aside) << "the copy differs";
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "config.json.bak")));
        }
    }
}

TEST_F(SaveConfig, BackupNamesRunOutAfter999) {
    test::write_file(file, "not json");
    test::write_file(dir / "config.json.bak", "x");
    // Together with the plain `.bak` this takes the names up to -998, which leaves -999 as the
    // last one to hand out.
    for (int n = 2; n <= 998; ++n) test::write_file(dir / ("config.json.bak-" + std::to_string(n)), "x");
    auto last = config_backup_path(file);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, dir / "config.json.bak-999");

    // A dangling link holds its name too: the copy is never written through it.
    fs::create_symlink(dir / "nowhere", dir / "config.json.bak-999");
    auto none = config_backup_path(file);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "troppe copie di config.json messe da parte");

    // Without a free name the save gives up instead of replacing a damaged file it could not keep
    // a copy of.
    auto saved = save_config(file, changed());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "troppe copie di config.json messe da parte");
    EXPECT_EQ(test::read_file(file), "not json");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(SaveConfig, FailedRenameKeepsTheOldFileAndRemovesTheTemporary) {
    // A folder in the settings file's place makes the rename fail.
    fs::create_directories(file / "inside");
    auto saved = save_config(file, changed());
    // The folder is not empty, so no rename can put a file in its place.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SettingsError::Kind::io);
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
}

TEST_F(SaveConfig, UnwritableRecordLeavesTheFileUntouched) {
    ASSERT_TRUE(save_config(file, changed()));
    const std::string before = test::read_file(file);
    Config bad = changed();
    // FF cannot be written as JSON text. The record is turned into text before the disk is
    // touched, so the failure leaves neither a changed file nor a temporary one.
    bad.watch.folder = fs::path("/x/\xFF");
    auto saved = save_config(file, bad);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(test::read_file(file), before);
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
}

TEST_F(SaveConfig, VanishedFolderIsNotCreatedAgain) {
    const fs::path stick = dir / "media" / "CHIAVETTA" / "data";
    fs::create_directories(stick);
    ASSERT_TRUE(save_config(stick / "config.json", changed()));
    fs::remove_all(dir / "media" / "CHIAVETTA");  // the drive was pulled out

    auto saved = save_config(stick / "config.json", Config{});
    ASSERT_FALSE(saved);
    // A kind of its own, apart from io, lets a caller tell a missing drive from a failed write.
    // Creating the folder again would put the settings on the disk beneath the mount point.
    EXPECT_EQ(saved.error().kind, SettingsError::Kind::folder_gone);
    EXPECT_FALSE(fs::exists(dir / "media" / "CHIAVETTA"));
}

}  // namespace
}  // namespace norvik
