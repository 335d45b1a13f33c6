// Opening the archive: configuration, schema versions, refusals and the
// connection's recovery after a failed holder.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>

#include "store/query_helpers.h"
#include "store/schema.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

namespace fs = std::filesystem;

// Runs SQL on a file through a raw connection, as another program would.
void raw_exec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only, so the calling test is marked as failed but
    // goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // SQLite allocates the message, so it has to be released with sqlite3_free, which accepts
    // null.
    sqlite3_free(err);
    // When the last connection to a WAL file closes, SQLite moves the log into the file and
    // deletes it. The tests below that compare files rely on this.
    sqlite3_close(db);
}

TEST(OpenStore, NewFileIsCreatedAndMigratedStepByStep) {
    TempDir dir;
    // The capture has to exist before the store is opened, since the migration lines are written
    // during open_store.
    StoreLogCapture log("norvik_lib::store");
    auto store = open_store(dir / "norvik.db");
    ASSERT_TRUE(store) << store.error().display();
    const auto lines = log.lines();
    std::vector<std::string> steps;
    for (const auto& l : lines) {
        // The first 18 characters are "archivio: schema " and one digit, so the comparison ignores
        // whatever the line says after the version.
        if (l.starts_with("archivio: schema ")) steps.push_back(l.substr(0, 18));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"archivio: schema 1", "archivio: schema 2"}));
    EXPECT_EQ(raw_count(dir / "norvik.db", "PRAGMA user_version"), 2);
}

TEST(OpenStore, ConnectionIsConfiguredAsDesigned) {
    TempDir dir;
    auto store = open_store(dir / "norvik.db");
    ASSERT_TRUE(store);
    // These settings must be read over the store's own connection: apart from the journal mode
    // they belong to a connection and are not saved in the file.
    auto db = (*store)->lock();
    struct Case {
        const char* pragma;
        std::int64_t value;
    };
    // A synchronous value of 1 is NORMAL, the busy timeout is in milliseconds, and a negative
    // cache size is in KiB, so -16384 means 16 MiB whatever the page size.
    for (const auto& c : std::initializer_list<Case>{{"PRAGMA foreign_keys", 1},
                                                     {"PRAGMA synchronous", 1},
                                                     {"PRAGMA secure_delete", 1},
                                                     {"PRAGMA busy_timeout", 2000},
                                                     {"PRAGMA cache_size", -16384}}) {
        auto v = sqlite::query_i64(db.connection(), c.pragma);
        // The outer value says whether the query ran, the inner one whether it gave a number,
        // hence the double dereference below.
        ASSERT_TRUE(v && *v) << c.pragma;
        EXPECT_EQ(**v, c.value) << c.pragma;
    }
    auto mode = db->prepare("PRAGMA journal_mode");
    // The row can be read only after step() has reported that there is one.
    ASSERT_TRUE(mode && *mode->step());
    EXPECT_EQ(mode->row().text(0), "wal");
}

TEST(OpenStore, VersionOneFileRunsOnlyTheSecondStep) {
    TempDir dir;
    const auto file = dir / "norvik.db";
    // The version is set by hand after the first script, which makes the file look like one whose
    // migration stopped at schema 1.
    raw_exec(file, std::string(kMigrations[0]) + "PRAGMA user_version = 1;");
    StoreLogCapture log("norvik_lib::store");
    auto store = open_store(file);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_FALSE(log.contains("archivio: schema 1"));
    EXPECT_TRUE(log.contains("archivio: schema 2"));
    // Finding the column shows that the second script really ran and was not just logged.
    EXPECT_EQ(raw_count(file, "SELECT count(*) FROM pragma_table_info('documents') WHERE name = 'amount_cents'"), 1);
}

TEST(OpenStore, CurrentFileGetsNoSchemaWrite) {
    TempDir dir;
    const auto file = dir / "norvik.db";
    // The store returned here is a temporary and is closed at the end of the statement, so the
    // next opening starts on a file nobody holds.
    ASSERT_TRUE(open_store(file));
    // SQLite raises schema_version at every schema change, so an equal value afterwards proves
    // that no table or index was created or dropped.
    const auto schema_before = raw_count(file, "PRAGMA schema_version");
    StoreLogCapture log("norvik_lib::store");
    auto again = open_store(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(raw_count(file, "PRAGMA schema_version"), schema_before);
    EXPECT_FALSE(log.contains("archivio: schema"));
    // Checking the version must not leave a transaction open on the connection, or the next BEGIN
    // would fail.
    EXPECT_FALSE((*again)->lock()->in_transaction());
}

TEST(OpenStore, QueryIndexesAreBroughtUpToDateOnceAndTheFileKeepsItsVersion) {
    // Version 2 files as a program without query indexes left them, and as
    // an earlier build with its own indexes left them, each with a document.
    const std::string document =
        "INSERT INTO operations(id, kind, category, dest_dir, machine) VALUES (1, 'copy', 'altro', '/d', 'm');"
        "INSERT INTO documents(operation_id, source_path, dest_name, sha256, size, category, doc_date, amount_cents) "
        "VALUES (1, '/s', 'd.pdf', 'x', 1, 'altro', '2024-03-01', 500);";
    const std::string earlier_indexes =
        "CREATE INDEX documents_sha_amount ON documents(sha256, id) WHERE removed_at IS NULL AND amount_cents > 0;"
        "CREATE INDEX documents_live_date ON documents(doc_date, id) WHERE removed_at IS NULL;";
    // The empty string is the file without query indexes; the second pass adds the two earlier
    // ones.
    for (const std::string& extra : {std::string(), earlier_indexes}) {
        SCOPED_TRACE(extra.empty() ? "no query indexes" : "earlier query indexes");
        TempDir dir;
        const auto file = dir / "norvik.db";
        // Both scripts and the version are applied by hand, so no schema step is due and the index
        // update is the one thing left for open_store to do.
        raw_exec(file, std::string(kMigrations[0]) + kMigrations[1] + "PRAGMA user_version = 2;" + document + extra);
        {
            // The inner block closes the store and ends this capture before the file is examined
            // and opened a second time.
            StoreLogCapture log("norvik_lib::store");
            auto store = open_store(file);
            ASSERT_TRUE(store) << store.error().display();
            EXPECT_EQ(log.count("archivio: indici delle ricerche aggiornati"), 1u);
            // The amount query must work on the updated file: the one document is dated March 2024
            // and holds 500 cents.
            auto sum = (*store)->sum_amounts(std::nullopt, 2024, 3);
            ASSERT_TRUE(sum) << sum.error().display();
            EXPECT_EQ(sum->total_cents, 500);
        }
        std::vector<std::string> indexes;
        for (const auto& index : kQueryIndexes) indexes.emplace_back(index.name);
        for (const auto& index : indexes) {
            EXPECT_EQ(raw_count(file, "SELECT count(*) FROM sqlite_master WHERE name = '" + index + "'"), 1) << index;
        }
        // Indexes on the retired list must be gone, whether the file had them or not, while the
        // version and the document stay as they were.
        for (const auto retired : kRetiredQueryIndexes) {
            EXPECT_EQ(raw_count(file, "SELECT count(*) FROM sqlite_master WHERE name = '" + std::string(retired) + "'"),
                      0)
                << retired;
        }
        EXPECT_EQ(raw_count(file, "PRAGMA user_version"), 2);
        EXPECT_EQ(raw_count(file, "SELECT count(*) FROM documents"), 1);

        // Once up to date, opening writes nothing.
        const auto schema_before = raw_count(file, "PRAGMA schema_version");
        // A new capture, so that the update message of the first opening is not counted again.
        StoreLogCapture log("norvik_lib::store");
        ASSERT_TRUE(open_store(file));
        EXPECT_EQ(raw_count(file, "PRAGMA schema_version"), schema_before);
        EXPECT_EQ(log.count("archivio: indici delle ricerche aggiornati"), 0u);
    }
}

TEST(OpenStore, NewerSchemaIsRefusedAndLeftUntouched) {
    // Written by a newer program in either journal mode and closed: refused
    // without a byte written and without a log or shared-memory file left.
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const auto file = dir / "norvik.db";
        // Version 3 is one above the last schema step. raw_exec closes its connection, so in WAL
        // mode the log is already back in the file when the bytes are read for comparison.
        raw_exec(file, std::string("PRAGMA journal_mode = ") + mode +
                           "; CREATE TABLE futuro(x); INSERT INTO futuro VALUES (1); PRAGMA user_version = 3;");
        ASSERT_FALSE(fs::exists(dir / "norvik.db-wal"));
        const auto bytes = read_file(file);
        auto store = open_store(file);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind(), StoreError::Kind::newer_schema);
        EXPECT_EQ(store.error().display(), "archivio di una versione più recente di Norvik (schema 3)");
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary file.
        EXPECT_TRUE(read_file(file) == bytes);
        // Merely reading a WAL file through an ordinary connection creates these two files beside
        // it, so the refusal has to avoid them or clear them away.
        EXPECT_FALSE(fs::exists(dir / "norvik.db-wal"));
        EXPECT_FALSE(fs::exists(dir / "norvik.db-shm"));
    }
}

TEST(OpenStore, NewerSchemaStillInItsLogIsRefusedAndLeftUntouched) {
    // A newer program stopped before its log reached the file: the file still
    // says version 2, the log says 3.
    TempDir dir;
    const auto file = dir / "norvik.db";
    ASSERT_TRUE(open_store(file));
    sqlite3* newer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &newer), SQLITE_OK);
    // With automatic checkpoints off, the new table and version 3 stay in the log and the main
    // file keeps version 2.
    ASSERT_EQ(sqlite3_exec(newer, "PRAGMA wal_autocheckpoint = 0; CREATE TABLE futuro(x); PRAGMA user_version = 3;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The copy is taken while the newer connection is still open, because closing it would move
    // the log into the file and delete it. The shared-memory file is not copied; SQLite can
    // rebuild it from the log.
    TempDir stopped;
    for (const char* name : {"norvik.db", "norvik.db-wal"}) fs::copy_file(dir / name, stopped / name);
    sqlite3_close(newer);
    const auto bytes = read_file(stopped / "norvik.db");
    const auto log = read_file(stopped / "norvik.db-wal");
    // An empty log would make the test pass or fail for the wrong reason, since version 3 would
    // then be nowhere in the copy.
    ASSERT_FALSE(log.empty());

    auto store = open_store(stopped / "norvik.db");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind(), StoreError::Kind::newer_schema);
    // The version must be found in the log without the log being written into the file, neither
    // while reading nor on closing.
    EXPECT_TRUE(read_file(stopped / "norvik.db") == bytes);
    EXPECT_TRUE(read_file(stopped / "norvik.db-wal") == log);
}

TEST(OpenStore, NegativeVersionIsRefused) {
    TempDir dir;
    const auto file = dir / "norvik.db";
    // SQLite stores user_version as a signed number, so a file can really carry -1.
    raw_exec(file, "PRAGMA user_version = -1;");
    auto store = open_store(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().display(), "versione dell'archivio non valida");
    // No table exists, so the refusal came before the first migration script could run.
    EXPECT_EQ(raw_count(file, "SELECT count(*) FROM sqlite_master"), 0);
}

TEST(OpenStore, FileThatIsNotADatabaseIsReportedAsSuch) {
    TempDir dir;
    const auto file = dir / "norvik.db";
    // A block of x has no SQLite header. SQLite opens files lazily, so the error appears at the
    // first read and not when the file is opened.
    write_file(file, std::string(4096, 'x'));
    auto store = open_store(file);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind(), StoreError::Kind::sqlite);
    EXPECT_EQ(store.error().primary_code(), SQLITE_NOTADB);
    EXPECT_TRUE(store.error().display().starts_with("archivio: ")) << store.error().display();
    EXPECT_EQ(read_file(file), std::string(4096, 'x'));
}

TEST(OpenStore, JournalModeOtherThanWalIsWarnedAndUsed) {
    StoreLogCapture log("norvik_lib::store");
    // A database in memory cannot use WAL and answers with its own mode. That is worth a warning
    // but does not stop the archive from working, as the note below shows.
    auto store = open_store(":memory:");
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_TRUE(log.contains("archivio senza WAL (journal_mode=memory)"));
    EXPECT_TRUE((*store)->insert_note("funziona anche così"));
}

TEST(MigrateSchema, FailingStepLeavesNeitherItsTablesNorItsVersion) {
    TempDir dir;
    // Opened without open_store, so that migrate_schema can be run with scripts of the test's own.
    auto conn = sqlite::Connection::open(dir / "norvik.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn);
    // The second script fails at its second statement, after its first has already created a
    // table, which is the partial work that must be undone.
    const std::array<const char*, 2> scripts = {"CREATE TABLE uno(a);",
                                                "CREATE TABLE due(a); CREATE TABLE rotta(;"};
    auto r = migrate_schema(*conn, scripts);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StoreError::Kind::sqlite);
    EXPECT_FALSE(conn->in_transaction());
    // Each step commits on its own: the first keeps its table and its version 1, while the second
    // loses due along with its version.
    EXPECT_EQ(*read_user_version(*conn), 1);
    EXPECT_EQ(**sqlite::query_i64(*conn, "SELECT count(*) FROM sqlite_master WHERE name = 'uno'"), 1);
    EXPECT_EQ(**sqlite::query_i64(*conn, "SELECT count(*) FROM sqlite_master WHERE name = 'due'"), 0);
}

TEST_F(StoreTest, HolderThatFailsMidTransactionDoesNotDisableTheArchive) {
    // The exception destroys the lock holder while its transaction is still open, with one note
    // inserted but not committed.
    EXPECT_THROW(
        {
            auto db = store().lock();
            ASSERT_TRUE(db->exec("BEGIN IMMEDIATE"));
            ASSERT_TRUE(db->exec("INSERT INTO notes(text) VALUES ('a metà')"));
            throw std::runtime_error("guasto inatteso");
        },
        std::runtime_error);
    // The next caller must get a usable connection with the unfinished transaction rolled back. If
    // it had stayed open or been committed, the half-made note would be listed here too.
    auto id = store().insert_note("dopo il guasto");
    ASSERT_TRUE(id) << id.error().display();
    auto notes = store().recent_notes(10);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front().text, "dopo il guasto");
}

TEST_F(StoreTest, CheckpointEmptiesTheLog) {
    ASSERT_TRUE(store().insert_note("qualcosa da scrivere"));
    // The note is first shown to be in the log, so the zero below is the work of the checkpoint.
    // The log file is cut to nothing and not deleted, or file_size would throw.
    EXPECT_GT(fs::file_size(dir_ / "norvik.db-wal"), 0u);
    ASSERT_TRUE(store().checkpoint_store());
    EXPECT_EQ(fs::file_size(dir_ / "norvik.db-wal"), 0u);
}

TEST(StoreError, DisplayTexts) {
    EXPECT_EQ(StoreError::sqlite(SQLITE_BUSY, "database is locked").display(), "archivio: database is locked");
    EXPECT_EQ(StoreError::io("Permission denied").display(), "archivio: Permission denied");
    EXPECT_EQ(StoreError::newer_schema(7).display(), "archivio di una versione più recente di Norvik (schema 7)");
    EXPECT_EQ(StoreError::message(std::string("Testo pronto.")).display(), "Testo pronto.");
    // SQLITE_IOERR_WRITE is an extended code, 778, or 10 + 3 * 256. Its low byte, 10, is the
    // primary code SQLITE_IOERR.
    EXPECT_EQ(StoreError::sqlite(SQLITE_IOERR_WRITE, "x").primary_code(), SQLITE_IOERR);
}

}  // namespace
}  // namespace norvik::test
