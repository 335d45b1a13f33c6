// The archive at start: a damaged file is set aside with its companions, a
// busy file is waited for, anything else leaves the archive off.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "store/archive_at_start.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kArchiveOff =
    "Il mio archivio non si apre: riordino lo stesso, ma storico, annulla, duplicati e scadenze sono spenti.";

class ArchiveAtStartTest : public ::testing::Test {
protected:
    fs::path file() const { return dir_ / "norvik.db"; }
    TempDir dir_{"norvik-start"};
    LanguageOverride italian_{Language::it};
};

TEST_F(ArchiveAtStartTest, TextFileIsSetAsideAndANewArchiveStarts) {
    write_file(file(), "non sono un archivio\n");
    StoreLogCapture log("norvik_lib::store");
    auto result = open_archive_at_start(file(), std::nullopt);
    ASSERT_TRUE(result.store);
    EXPECT_EQ(result.notice,
              "Il mio archivio era rovinato: l'ho messo da parte (norvik.db.rovinato-1) e ne ho cominciato uno nuovo.");
    EXPECT_EQ(read_file(dir_ / "norvik.db.rovinato-1"), "non sono un archivio\n");
    EXPECT_TRUE(log.contains("archivio rovinato (archivio: file is not a database): lo metto da parte"));
    auto ops = result.store->recent_operations(10, "host");
    ASSERT_TRUE(ops);
    EXPECT_TRUE(ops->empty());
}

TEST_F(ArchiveAtStartTest, NoticeFollowsTheUiLanguage) {
    write_file(file(), "rotto");
    LanguageOverride english(Language::en);
    auto result = open_archive_at_start(file(), std::nullopt);
    EXPECT_EQ(result.notice, "My archive was damaged: I set it aside (norvik.db.rovinato-1) and started a new one.");
}

TEST_F(ArchiveAtStartTest, CompanionsGoWithTheArchive) {
    const std::string wal = "un registro rovinato " + std::string(4000, '\x01');
    write_file(file(), std::string(8192, '\x7f'));
    write_file(dir_ / "norvik.db-wal", wal);
    write_file(dir_ / "norvik.db-shm", std::string(32768, '\x02'));
    write_file(dir_ / "norvik.db.rovinato-1", "già qui");

    auto result = open_archive_at_start(file(), std::nullopt);
    ASSERT_TRUE(result.store);
    EXPECT_EQ(read_file(dir_ / "norvik.db.rovinato-1"), "già qui");
    EXPECT_EQ(read_file(dir_ / "norvik.db.rovinato-2"), std::string(8192, '\x7f'));
    // Compared as booleans: a failure must not print a binary file.
    EXPECT_TRUE(read_file(dir_ / "norvik.db.rovinato-2-wal") == wal)
        << fs::exists(dir_ / "norvik.db.rovinato-2-wal");
    // The engine rebuilds the shared-memory index while it looks at the file; it goes along all the same.
    EXPECT_TRUE(fs::exists(dir_ / "norvik.db.rovinato-2-shm"));
    EXPECT_NE(result.notice->find("(norvik.db.rovinato-2)"), std::string::npos);
    // The new archive started empty and its log is its own.
    auto notes = result.store->recent_notes(10);
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->empty());
    EXPECT_FALSE(read_file(dir_ / "norvik.db-wal").starts_with("un registro rovinato"));
}

TEST_F(ArchiveAtStartTest, DamagedArchiveWithoutCompanionsMovesAlone) {
    write_file(file(), "rotto");
    auto aside = set_archive_aside(file());
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, dir_ / "norvik.db.rovinato-1");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(dir_ / "norvik.db.rovinato-1-wal"));
    EXPECT_FALSE(fs::exists(dir_ / "norvik.db.rovinato-1-shm"));
}

TEST_F(ArchiveAtStartTest, SetAsideNumberIsFreeForTheArchiveAndBothCompanions) {
    // Whatever already carries number 1, the damaged archive and its log go to
    // number 2 and nothing set aside before is overwritten.
    for (const char* taken : {"norvik.db.rovinato-1", "norvik.db.rovinato-1-wal", "norvik.db.rovinato-1-shm"}) {
        SCOPED_TRACE(taken);
        TempDir dir("norvik-aside");
        const auto file = dir / "norvik.db";
        write_file(file, "rotto");
        write_file(dir / "norvik.db-wal", "registro nuovo");
        write_file(dir / taken, "messo da parte prima");

        auto aside = set_archive_aside(file);
        ASSERT_TRUE(aside) << aside.error().display();
        EXPECT_EQ(*aside, dir / "norvik.db.rovinato-2");
        EXPECT_EQ(read_file(dir / taken), "messo da parte prima");
        EXPECT_EQ(read_file(dir / "norvik.db.rovinato-2"), "rotto");
        EXPECT_EQ(read_file(dir / "norvik.db.rovinato-2-wal"), "registro nuovo");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(dir / "norvik.db-wal"));
    }
}

TEST_F(ArchiveAtStartTest, LogThatCannotMoveKeepsTheArchiveInPlaceAndOff) {
    // A name so long that the set-aside name of the archive still fits the
    // file system but that of its log does not: the log cannot follow.
    const std::string name(244, 'n');
    const auto file = dir_ / name;
    const std::string wal = "registro da non perdere";
    write_file(file, "rotto");
    write_file(dir_ / (name + "-wal"), wal);

    auto aside = set_archive_aside(file);
    ASSERT_FALSE(aside);
    EXPECT_EQ(aside.error().kind(), StoreError::Kind::io);
    EXPECT_EQ(read_file(file), "rotto");
    EXPECT_EQ(read_file(dir_ / (name + "-wal")), wal);
    EXPECT_FALSE(fs::exists(dir_ / (name + ".rovinato-1")));

    // At start the archive stays off, and no new archive takes the log.
    StoreLogCapture log("norvik_lib");
    auto result = open_archive_at_start(file, std::nullopt);
    EXPECT_FALSE(result.store);
    EXPECT_EQ(result.notice, kArchiveOff);
    EXPECT_TRUE(log.contains("archivio non disponibile: archivio: "));
    EXPECT_EQ(read_file(file), "rotto");
    EXPECT_EQ(read_file(dir_ / (name + "-wal")), wal);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".rovinato-"), std::string::npos);
    }
}

TEST_F(ArchiveAtStartTest, NoFreeSetAsideNameLeavesTheArchiveOff) {
    write_file(file(), "rotto");
    for (int n = 1; n <= 999; ++n) write_file(dir_ / fmt::format("norvik.db.rovinato-{}", n), "");
    StoreLogCapture log("norvik_lib");
    auto result = open_archive_at_start(file(), std::nullopt);
    EXPECT_FALSE(result.store);
    EXPECT_EQ(result.notice, kArchiveOff);
    EXPECT_TRUE(log.contains("archivio non disponibile: archivio: troppi archivi rovinati messi da parte"));
    EXPECT_EQ(read_file(file()), "rotto");
}

TEST_F(ArchiveAtStartTest, NewerArchiveIsLeftOffAndUntouched) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE x(a); PRAGMA user_version = 3;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const auto bytes = read_file(file());
    auto result = open_archive_at_start(file(), std::nullopt);
    EXPECT_FALSE(result.store);
    EXPECT_EQ(result.notice, kArchiveOff);
    EXPECT_EQ(read_file(file()), bytes);
    EXPECT_FALSE(fs::exists(dir_ / "norvik.db.rovinato-1"));
}

// Garbage in the header after its first 16 bytes: whatever version the raw
// bytes spell, the engine refuses the file, so it is a damaged archive set
// aside, never a newer one that keeps the archive off at every start.
TEST_F(ArchiveAtStartTest, ADamagedHeaderIsSetAsideWhateverVersionItsBytesSpell) {
    ASSERT_TRUE(open_store(file()));  // closed again: everything in the file
    const std::string good = read_file(file());
    struct Damage {
        std::size_t first_start, last_start;  // where the garbage starts
        std::size_t first_end, last_end;      // and ends
    };
    const Damage damages[] = {
        {16, 16, 64, 4096},   // everything after the magic text, format bytes included
        {24, 59, 101, 4096},  // format bytes intact, the version and the first page's own header not
    };
    for (const auto& damage : damages) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::mt19937 random(seed);
            const auto pick = [&](std::size_t lo, std::size_t hi) {
                return std::uniform_int_distribution<std::size_t>(lo, hi)(random);
            };
            const std::size_t start = pick(damage.first_start, damage.last_start);
            const std::size_t end = pick(damage.first_end, damage.last_end);
            std::string bytes = good;
            for (std::size_t i = start; i < end; ++i) bytes[i] = static_cast<char>(pick(0, 255));
            const std::string shown = fmt::format("seed {}: bytes {}..{}", seed, start, end);
            fs::remove_all(dir_.path());
            write_file(file(), bytes);
            StoreLogCapture log("norvik_lib");
            auto result = open_archive_at_start(file(), std::nullopt);
            ASSERT_TRUE(result.store) << shown << "\n" << (log.lines().empty() ? "" : log.lines().back());
            EXPECT_EQ(result.notice,
                      "Il mio archivio era rovinato: l'ho messo da parte (norvik.db.rovinato-1) e ne ho cominciato uno "
                      "nuovo.")
                << shown;
            EXPECT_TRUE(read_file(dir_ / "norvik.db.rovinato-1") == bytes) << shown;
        }
    }
}

TEST_F(ArchiveAtStartTest, UnopenableLocationLeavesTheArchiveOff) {
    auto result = open_archive_at_start(dir_ / "manca" / "norvik.db", std::nullopt);
    EXPECT_FALSE(result.store);
    EXPECT_EQ(result.notice, kArchiveOff);
}

TEST_F(ArchiveAtStartTest, ArchiveHeldByAnotherProgramIsWaitedFor) {
    ASSERT_TRUE(open_store(file()));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO meta VALUES ('k', 'v');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Longer than one busy timeout, so the start also retries.
    std::jthread release([other] {
        std::this_thread::sleep_for(2500ms);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    auto result = open_archive_at_start(file(), std::nullopt);
    ASSERT_TRUE(result.store);
    EXPECT_FALSE(result.notice);
}

TEST_F(ArchiveAtStartTest, BusyForTheWholeRetryTimeLeavesTheArchiveOff) {
    ASSERT_TRUE(open_store(file()));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    StoreLogCapture log("norvik_lib");
    auto result = open_archive_at_start(file(), std::nullopt, ArchiveOpenRetry{1, 10ms});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(result.store);
    EXPECT_EQ(result.notice, kArchiveOff);
    EXPECT_TRUE(log.contains("archivio non disponibile: archivio: database is locked"));
    EXPECT_FALSE(fs::exists(dir_ / "norvik.db.rovinato-1"));
}

}  // namespace
}  // namespace norvik::test
