/*
 * Exercises whole-file replacement, creation at a free name, size-limited reading and copying on
 * real files, and at the end the choice of interface language from the environment. Each file test
 * makes its own TempDir, puts something at the target's name or at that name plus .tmp, calls the
 * function under test and then checks both its result and what is left on disk. Where a link could
 * mislead the check, the tests look at the name itself through symlink_status. The language test
 * changes LANGUAGE for the whole process and puts it back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "platform/durable_file.h"
#include "platform/regular_file.h"
#include "platform/ui_language.h"
#include "platform/name_traps.h"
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
    // The temporary's name is the target's full name with .tmp added, extension kept: state.json
    // gives state.json.tmp, not state.tmp.
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
    EXPECT_EQ(read_whole_file(target).value(), std::string(100000, 'n'));
}

TEST(DurableFile, FailureRemovesTheTemporaryAndKeepsTheTarget) {
    test::TempDir dir("norvik-durable");
    const fs::path target = dir / "busy";
    fs::create_directories(target / "inside");  // cannot be replaced by a file
    // Nothing stands at busy.tmp beforehand, so a file found there afterwards could only be this
    // call's own leftover.
    auto written = write_file_atomically(target, "new");
    ASSERT_FALSE(written);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(dir / "busy.tmp"));

    // A missing parent folder is reported to the caller and is not created on the way.
    auto missing_folder = write_file_atomically(dir / "gone" / "x.json", "new");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The temporary name may hold anything: a leftover of a crash, or a link or
// a second name put there by someone else. The bytes go into a new file of
// the program's own, never through what stands there, and the file written
// is the one that takes the target's name.
TEST(DurableFile, WhateverStandsAtTheTemporaryNameIsNeverWrittenThrough) {
    test::TempDir dir("norvik-durable");
    std::vector<test::NameTrap> cases = test::name_traps(dir.path());
    cases.push_back({"leftover", [](const fs::path& t) { test::write_file(t, "half a file from a crash"); }});
    // Bytes written through this link would vanish into the device without an error, so only the
    // look at the target afterwards can tell.
    cases.push_back({"link-to-device", [](const fs::path& t) { fs::create_symlink("/dev/null", t); }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / (std::string(c.name) + ".json");
        const fs::path temp = dir / (std::string(c.name) + ".json.tmp");
        test::write_file(target, "old");
        c.place(temp);
        // Two results are nested here: the outer one is empty when the write did not end in time,
        // the inner one is the write's own. Opening a FIFO that has no reader, for example, would
        // block without the deadline.
        const auto written = test::within_deadline<std::expected<void, std::error_code>>(
            [&] { return write_file_atomically(target, "new"); }, temp);
        ASSERT_TRUE(written) << "the write waited";
        ASSERT_TRUE(*written) << written->error().message();
        // Plain status would follow a link left at the target and report the file behind it;
        // symlink_status judges the name itself.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(test::read_file(target), "new");
        // A count above 1 would mean that the target shares its bytes with another name, as when a
        // second name planted at the temporary had been renamed into place.
        EXPECT_EQ(fs::hard_link_count(target), 1u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    }
    test::expect_traps_untouched(dir.path());
}

// A link at the target's own name is replaced, not written through.
TEST(DurableFile, ALinkAtTheTargetIsReplacedNotFollowed) {
    test::TempDir dir("norvik-durable");
    test::write_file(dir / "elsewhere", "not ours");
    fs::create_symlink(dir / "elsewhere", dir / "state.json");
    ASSERT_TRUE(write_file_atomically(dir / "state.json", "new"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "state.json")));
    EXPECT_EQ(test::read_file(dir / "state.json"), "new");
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "not ours");
}

// A folder at the temporary name is nobody's leftover to remove: the write
// fails and leaves both as they were.
TEST(DurableFile, AFolderAtTheTemporaryNameStaysAndTheWriteFails) {
    test::TempDir dir("norvik-durable");
    test::write_file(dir / "state.json", "old");
    // The inner folder keeps the temporary from being empty, so a plain remove cannot take it, and
    // a recursive one would show in the last check.
    fs::create_directories(dir / "state.json.tmp" / "inside");
    auto written = write_file_atomically(dir / "state.json", "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::errc::is_a_directory);
    EXPECT_EQ(test::read_file(dir / "state.json"), "old");
    EXPECT_TRUE(fs::is_directory(dir / "state.json.tmp" / "inside"));
}

// A new copy never replaces nor follows what has its name.
TEST(DurableFile, ANewFileIsMadeOnlyAtAFreeName) {
    test::TempDir dir("norvik-durable");
    ASSERT_TRUE(write_new_file_synced(dir / "config.json.bak", "copy"));
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), "copy");
    EXPECT_EQ(write_new_file_synced(dir / "config.json.bak", "again").error(), std::errc::file_exists);
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), "copy");
    // The link points at nothing, so a check that follows it would find the name free and create
    // the file "nowhere". The link itself must count as taking the name.
    fs::create_symlink(dir / "nowhere", dir / "link.bak");
    EXPECT_FALSE(write_new_file_synced(dir / "link.bak", "copy"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
}

TEST(DurableFile, ReadErrorsAreTyped) {
    test::TempDir dir("norvik-durable");
    EXPECT_EQ(read_whole_file(dir / "none").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_whole_file(dir.path()).error(), not_a_file_error());
    test::write_file(dir / "empty", "");
    // An empty file is a success with an empty string, distinct from the errors above.
    EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
}

// A small file of the program is read like any outside file: a FIFO, a
// device or a huge file in its place never stalls or floods the program.
TEST(DurableFile, ReadsOnlySmallRegularFilesAndNeverWaits) {
    test::TempDir dir("norvik-durable");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // This device gives bytes without end, so it has to be refused for its type; reading until the
    // end would not finish.
    fs::create_symlink("/dev/zero", dir / "zero");
    // The link is made before its target exists, which is allowed: it is resolved only when it is
    // read below.
    fs::create_symlink(dir / "at-limit", dir / "link-to-file");
    test::write_file(dir / "at-limit", std::string(kSmallFileLimit, 'a'));
    // The limit is inclusive: kSmallFileLimit bytes are read whole, and one byte more is refused.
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
        // The read runs on another thread so that a stuck one can be noticed. The future's
        // destructor waits for that thread, so a stuck reader has to be released before the loop
        // goes on.
        auto reading = std::async(std::launch::async, [&] { got = read_whole_file(dir / c.name); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Release the reader stuck on the FIFO so the test ends.
            const int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // With O_NONBLOCK, opening a FIFO for writing fails if no reader has it open, so the
            // descriptor may be negative here.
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
    // The caller's own limit replaces the default one, so the file refused above is now read
    // whole.
    EXPECT_EQ(read_whole_file(dir / "over-limit", kSmallFileLimit + 1)->size(), kSmallFileLimit + 1);
}

TEST(DurableFile, KeepCopyGivesANewNameTheSameBytesAndNeverOverwrites) {
    test::TempDir dir("norvik-durable");
    // Three times the small-file limit: copying is not bound by the limit that reading has.
    const std::string big(3 * kSmallFileLimit, 'b');
    test::write_file(dir / "original", big);
    ASSERT_TRUE(keep_copy(dir / "original", dir / "copy"));
    // Had the copy been a second name for the same file, this write would change it too.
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
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("LANGUAGE", "it_IT.UTF-8", 1);
    EXPECT_EQ(resolve_ui_language(UiLanguage::automatic), Language::it);
    EXPECT_EQ(resolve_ui_language(UiLanguage::en), Language::en);
    ::setenv("LANGUAGE", "fr_FR", 1);
    // French is not among the languages offered here, so automatic falls back to English.
    EXPECT_EQ(resolve_ui_language(UiLanguage::automatic), Language::en);
    EXPECT_EQ(resolve_ui_language(UiLanguage::it), Language::it);
    if (old) ::setenv("LANGUAGE", saved.c_str(), 1);
    else ::unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace norvik::platform
