// Writes that cannot happen — another program holds the archive, the disk is
// full, a statement fails in the middle — report the designed error and lose
// nothing already stored.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>

#include <chrono>
#include <thread>

#include "store/query_helpers.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the archive held after the first good operation; compared after each
// failed write.
struct Snapshot {
    // The indexed field counts the full-text rows that match the word prova. It is kept beside the
    // documents count so that a document row left without its index entry, or an entry left
    // without its row, shows up as a difference.
    std::int64_t operations, documents, reminders, indexed;
    bool operator==(const Snapshot&) const = default;
};

// Takes the path of the file and not the store, so a test can call it whatever state its last
// store call ended in. The fields are filled by position and must keep the order of the struct.
Snapshot snapshot(const fs::path& db) {
    return {raw_count(db, "SELECT count(*) FROM operations"), raw_count(db, "SELECT count(*) FROM documents"),
            raw_count(db, "SELECT count(*) FROM reminders"),
            raw_count(db, "SELECT count(*) FROM documents_fts WHERE documents_fts MATCH '\"prova\"'")};
}

// Gives one operation with two documents but a single deadline, so each recorded operation adds 1
// operation, 2 documents and 1 reminder. The second seed is shifted by 1000: seed 1 uses 1 and
// 1001, seed 2 uses 2 and 1002, so the operations built here share no seed.
NewOperation operation_with_deadline(int seed) {
    auto doc = make_document("bolletta-" + std::to_string(seed) + ".pdf", seed);
    doc.deadlines = {{"2030-01-01", "pagare la bolletta"}};
    auto second = make_document("ricevuta-" + std::to_string(seed) + ".pdf", seed + 1000);
    return make_operation({doc, second});
}

// Every test starts from an archive that already holds one good operation. The failed writes are
// then measured against rows that could be lost, not against an empty file.
class BadInputTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        record(operation_with_deadline(1));
        ASSERT_TRUE(store().checkpoint_store());
        before_ = snapshot(db_path());
        // Checks the baseline itself. If the first operation had not been stored or indexed, the
        // later comparisons would hold without proving anything.
        ASSERT_EQ(before_, (Snapshot{1, 2, 1, 2}));
    }
    Snapshot before_{};
};

TEST_F(BadInputTest, WriteWhileAnotherProgramHoldsTheWriteLockWaitsThenFailsBusy) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, on a connection the store knows nothing about.
    // The inserted row is never committed; the ROLLBACK below discards it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('altro', 'programma');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    // Reads go on under the other writer (write-ahead log).
    auto last = store().last_operation();
    // Two questions in one: the outer value says whether the read worked, the inner one whether
    // there is an operation to return.
    ASSERT_TRUE(last && *last);

    const auto start = std::chrono::steady_clock::now();
    auto id = store().record_tidy_operation(operation_with_deadline(2), "2024-01-01");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().primary_code(), SQLITE_BUSY);
    EXPECT_TRUE(id.error().display().starts_with("archivio: ")) << id.error().display();
    // Only a lower bound is checked. A write that gave up at once would fail here, while a slow
    // machine cannot break the test.
    EXPECT_GE(waited, 1900ms);  // the busy timeout was honoured

    // The lock must be released before the last write of this test, which would otherwise wait and
    // fail like the first one.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(snapshot(db_path()), before_);
    // The same operation that was refused is accepted now, so the failed attempt left nothing
    // behind that stands in its way.
    EXPECT_TRUE(store().record_tidy_operation(operation_with_deadline(2), "2024-01-01"));
}

TEST_F(BadInputTest, WriteThatOutlivesAShortLockSucceeds) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // From here the thread owns the connection: it ends the transaction and closes it. The 500 ms
    // are well below the 1900 ms the previous test requires a blocked write to wait. The jthread
    // joins when the test body ends, before the fixture is torn down.
    std::jthread release([other] {
        std::this_thread::sleep_for(500ms);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    auto id = store().record_tidy_operation(operation_with_deadline(2), "2024-01-01");
    EXPECT_TRUE(id) << id.error().display();
}

TEST_F(BadInputTest, DiskFullRollsTheWholeOperationBack) {
    {
        // The handle from lock() lives only in this block, so it is gone before the store is asked
        // to write.
        auto db = store().lock();
        auto pages = sqlite::query_i64(db.connection(), "PRAGMA page_count");
        ASSERT_TRUE(pages && *pages);
        // Capping the file at its present number of pages means it cannot grow. SQLite keeps this
        // limit per connection, which is why it is set through the store's own one.
        ASSERT_TRUE(db->exec(("PRAGMA max_page_count = " + std::to_string(**pages)).c_str()));
    }
    auto big = operation_with_deadline(2);
    // A small row might still fit in free space inside existing pages. 200,000 bytes exceed even
    // the largest SQLite page (65,536), so new pages are needed. The text sits on the second
    // document, so the failure comes with part of the operation already accepted.
    big.documents[1].summary = std::string(200'000, 'z');
    auto id = store().record_tidy_operation(big, "2024-01-01");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().primary_code(), SQLITE_FULL);
    EXPECT_TRUE(id.error().display().starts_with("archivio: "));
    EXPECT_EQ(snapshot(db_path()), before_);

    // Room again: the archive carries on.
    ASSERT_TRUE(store().lock()->exec("PRAGMA max_page_count = 1073741823"));
    EXPECT_TRUE(store().record_tidy_operation(big, "2024-01-01"));
}

TEST_F(BadInputTest, StatementFailingInTheMiddleLeavesNoHalfOperation) {
    // A trigger that refuses the second document, after the operation row and
    // the first document (with its reminder and index entry) were written.
    ASSERT_TRUE(store().lock()->exec(
        "CREATE TEMP TRIGGER guasto BEFORE INSERT ON documents WHEN new.dest_name = 'ricevuta-2.pdf' "
        "BEGIN SELECT RAISE(ABORT, 'guasto simulato'); END"));
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
    // open. The rows written earlier disappear only if the store rolls back itself, which the
    // snapshot checks. Seed 2 is what produces the name ricevuta-2.pdf.
    auto id = store().record_tidy_operation(operation_with_deadline(2), "2024-01-01");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().display(), "archivio: guasto simulato");
    EXPECT_EQ(snapshot(db_path()), before_);
    EXPECT_EQ(count("SELECT count(*) FROM reminders"), 1);
}

TEST_F(BadInputTest, InvalidSizeInTheMiddleLeavesNoHalfOperation) {
    auto op = make_operation({make_document("a.pdf", 11), make_document("b.pdf", 12), make_document("c.pdf", 13)});
    op.documents[0].deadlines = {{"2030-05-05", "rata"}};
    // The bad size sits between two valid documents, and the first one carries a deadline, so a
    // leftover reminder would be noticed too. The expected text has no archivio prefix because the
    // error does not come from SQLite.
    op.documents[1].size = -1;
    auto id = store().record_tidy_operation(op, "2024-01-01");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().display(), "Dimensione del file non valida.");
    EXPECT_EQ(snapshot(db_path()), before_);
}

// A real full disk: a small tmpfs holds the archive. Needs the right to mount.
TEST(DiskFull, FullFileSystemLosesNothingStored) {
    TempDir dir("norvik-full");
    const auto mount_point = dir / "piccolo";
    fs::create_directory(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "tmpfs non montabile qui";
    }
    // Declared after dir, so it is destroyed first and the file system is detached before the
    // directory object goes. MNT_DETACH lets this work even if something still has a file open
    // there.
    struct Unmount {
        fs::path p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{mount_point};

    const auto file = mount_point / "norvik.db";
    std::int64_t recorded = 0;
    // Stays in place if no write fails, and then the check on the error kind below reports it.
    StoreError failure = StoreError::message(std::string("nessun errore"));
    {
        auto store = open_store(file);
        ASSERT_TRUE(store) << store.error().display();
        // 200 summaries of 20,000 bytes make 4,000,000 bytes, while the file system holds
        // 1,048,576. The disk is therefore full long before the loop ends, after about 52
        // summaries at the very latest.
        for (int i = 0; i < 200; ++i) {
            auto doc = make_document("doc-" + std::to_string(i) + ".pdf", i + 1);
            doc.summary = std::string(20'000, static_cast<char>('a' + i % 26));
            auto id = (*store)->record_tidy_operation(make_operation({doc}), "2024-01-01");
            if (!id) {
                failure = id.error();
                break;
            }
            ++recorded;
        }
    }
    // The store was closed at the end of the block above, so the counts below read what is really
    // in the file. At least one success is required, or they would only compare zero with zero.
    ASSERT_GT(recorded, 0);
    ASSERT_EQ(failure.kind(), StoreError::Kind::sqlite) << failure.display();
    // SQLite may report a full file system under either code, depending on which file operation
    // ran out of room.
    EXPECT_TRUE(failure.primary_code() == SQLITE_FULL || failure.primary_code() == SQLITE_IOERR)
        << failure.display();
    // Everything committed before the failure is still there, whole.
    EXPECT_EQ(raw_count(file, "SELECT count(*) FROM operations"), recorded);
    EXPECT_EQ(raw_count(file, "SELECT count(*) FROM documents"), recorded);
    EXPECT_EQ(raw_text(file, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace norvik::test
