// The settings transaction: clone, change, compare, write, replace.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/config_reader.h"
#include "settings/settings_store.h"
#include "support/log_capture.h"
#include "settings/fixtures.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

// Each test gets a fresh store over `file`, starting from default_config(). Constructing it
// creates no file, which is why two tests below can assert that `file` is still absent after an
// update.
class Store : public test::SettingsFolderTest {
protected:
    SettingsStore store{file, default_config()};

    // The parse result is dereferenced unchecked, so call this only after a save has succeeded and
    // left valid settings in `file`.
    Config on_disk() const { return *deserialize_config(test::read_file(file)); }
};

TEST_F(Store, ChangeIsWrittenThenBecomesCurrent) {
    auto result = store.update("la tua risposta", [](Config& c) { c.hardware.model_proposed = true; });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->hardware.model_proposed);
    // The same record must come back three ways: as the returned value, from current(), and parsed
    // again from the file.
    EXPECT_EQ(store.current(), *result);
    EXPECT_EQ(on_disk(), *result);
}

TEST_F(Store, ChangeToTheSameValueWritesNothing) {
    test::LogCapture logs({"norvik_lib::commands"});
    // 25 is the default, so the changed copy equals the current record and the update succeeds
    // without a write or a log line. If the default moves, this number must move with it, or the
    // call becomes a real save.
    auto result = store.update("le impostazioni", [](Config& c) { c.focus.minutes = 25; });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, default_config());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(logs.text(), "");
}

TEST_F(Store, AHandEditBetweenTwoSavesIsStillJudged) {
    ASSERT_TRUE(store.update("x", [](Config& c) { c.focus.minutes = 30; }));
    // Damaged by hand after this run's own write: kept before the next save.
    test::write_file(file, "{ rovinato");
    // The damaged text must be in config.json.bak before 31 replaces it.
    ASSERT_TRUE(store.update("x", [](Config& c) { c.focus.minutes = 31; }));
    EXPECT_EQ(test::read_file(dir / "config.json.bak"), "{ rovinato");
    EXPECT_EQ(on_disk().focus.minutes, 31u);
    // A valid hand edit is simply replaced; the run's own text never is kept.
    test::write_file(file, R"({"focus":{"minutes":99}})");
    // The change applies to the record in memory, so focus goes from 31 to 32 and the 99 on disk
    // is dropped. Had either the 99 or the store's own 32 been kept, a second backup named
    // config.json.bak-2 would show up below.
    ASSERT_TRUE(store.update("x", [](Config& c) { c.focus.minutes = 32; }));
    ASSERT_TRUE(store.update("x", [](Config& c) { c.focus.minutes = 33; }));
    EXPECT_FALSE(fs::exists(dir / "config.json.bak-2"));
    EXPECT_EQ(on_disk().focus.minutes, 33u);
}

TEST_F(Store, FailedWriteKeepsTheRecordAndAnswersInTheUiLanguage) {
    // A directory sitting at config.json.tmp makes the save fail. The child inside keeps it
    // non-empty, so a plain remove can't clear it out of the way.
    fs::create_directories(dir / "config.json.tmp" / "x");
    test::LogCapture logs({"norvik_lib::commands"});
    // Only the English message contains the action name passed to update(); the Italian one is a
    // fixed sentence. The log line checked after the loop is Italian and names the action.
    for (const auto& [lang, message] :
         {std::pair{Language::it, "Impossibile salvare le impostazioni sul disco."},
          std::pair{Language::en, "Couldn't save le impostazioni to the disk."}}) {
        LanguageOverride in(lang);
        auto result = store.update("le impostazioni", [](Config& c) { c.focus.minutes = 50; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, SettingsUpdateError::Kind::not_saved);
        EXPECT_EQ(result.error().message, message);
    }
    // The callback set 50 on both passes, yet the record in memory is still the default: a change
    // becomes current only once it is written.
    EXPECT_EQ(store.current(), default_config());
    EXPECT_TRUE(logs.contains("[error][norvik_lib::commands] salvataggio di le impostazioni: "));
}

TEST_F(Store, VanishedFolderIsADistinctFailure) {
    const fs::path stick = dir / "stick";
    fs::create_directories(stick);
    // A separate store in a subfolder lets the test delete that store's whole folder while the
    // fixture's own stays.
    SettingsStore on_stick(stick / "config.json", default_config());
    int run_ended = 0;
    on_stick.set_on_storage_gone([&] { ++run_ended; });
    fs::remove_all(stick);
    auto result = on_stick.update("gpu_failed", [](Config& c) { c.llm.gpu_failed = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SettingsUpdateError::Kind::storage_gone);
    EXPECT_EQ(run_ended, 1);
    // The save must not recreate the missing folder, and the callback must have run exactly once.
    EXPECT_FALSE(fs::exists(stick));
    EXPECT_FALSE(on_stick.current().llm.gpu_failed);
}

TEST_F(Store, RejectedChangeWritesNothing) {
    auto result = store.update_checked("le impostazioni", [](Config& c) -> std::expected<void, std::string> {
        // The record is changed before the refusal on purpose: 500 must vanish with the working
        // copy and reach neither current() nor the disk. The refusal text is passed on unchanged
        // as the error message.
        c.focus.minutes = 500;
        return std::unexpected("Focus: 1 to 180 minutes.");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, SettingsUpdateError::Kind::rejected);
    EXPECT_EQ(result.error().message, "Focus: 1 to 180 minutes.");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(store.current(), default_config());
}

TEST_F(Store, InMemoryChangeLeavesTheFileAlone) {
    // A real save comes first so that the file exists for on_disk() to parse.
    ASSERT_TRUE(store.update("x", [](Config& c) { c.focus.minutes = 30; }));
    store.change_in_memory([](Config& c) { c.llm.gpu_failed = true; });
    EXPECT_TRUE(store.current().llm.gpu_failed);
    EXPECT_FALSE(on_disk().llm.gpu_failed);
}

TEST_F(Store, ConcurrentChangesAreNeverLost) {
    Config start = default_config();
    // Both fields start equal and each writer keeps them equal, so a reader that sees them differ
    // has caught a half-replaced record.
    start.pause.minutes = start.focus.minutes;
    SettingsStore shared(file, start);
    constexpr int kThreads = 6;
    constexpr int kEach = 15;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const Config c = shared.current();
            // A reader sees whole records: both fields move together.
            ASSERT_EQ(c.focus.minutes, c.pause.minutes);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                ASSERT_TRUE(shared.update("x", [](Config& c) {
                    // The increment reads the copy handed to the callback. If two updates started
                    // from the same copy, one increment would be lost and the final total would
                    // fall short.
                    ++c.focus.minutes;
                    c.pause.minutes = c.focus.minutes;
                }));
            }
        });
    }
    for (auto& w : writers) w.join();
    // The reader is stopped only after the writers have finished, so it can overlap the whole run.
    // It must be joined before the test returns, since destroying a joinable std::thread ends the
    // process.
    stop = true;
    reader.join();
    // With the default of 25 this is 25 + 6 * 15 = 115, expected both in memory and on disk.
    const std::uint32_t want = start.focus.minutes + kThreads * kEach;
    EXPECT_EQ(shared.current().focus.minutes, want);
    EXPECT_EQ(on_disk().focus.minutes, want);
}

}  // namespace
}  // namespace norvik
