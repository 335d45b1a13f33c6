// The history list and clearing it.
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace norvik::test {
namespace {

// Tests both ends of the clamp with 201 stored operations: a limit of 0 still returns one row, the
// newest, and a limit of 1000 stops at 200.
TEST_F(StoreTest, HistoryLimitIsClamped) {
    // The recursive query counts from 1 to 201, its last step starting at i = 200, so the newest
    // row is /d201 and there is one row more than the upper limit.
    ASSERT_TRUE(store().lock()->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 201) "
        "INSERT INTO operations(kind, category, dest_dir, machine) SELECT 'copy', 'altro', '/d' || i, 'm' FROM n"));
    auto one = store().recent_operations(0, "m");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().dest_dir, std::filesystem::path("/d201"));
    EXPECT_EQ(store().recent_operations(1000, "m")->size(), 200u);
}

TEST_F(StoreTest, UndoneOperationStillCountsItsFiles) {
    const auto op = record(make_operation({make_document("a.pdf", 1), make_document("b.pdf", 2),
                                           make_document("c.pdf", 3)}));
    // The document ids are assigned by the archive, so they are read back through last_operation
    // before the undo needs them.
    std::vector<std::int64_t> all;
    const auto last = store().last_operation();
    // Two checks in one: the call succeeded, and it found an operation.
    ASSERT_TRUE(last && *last);
    for (const auto& d : (*last)->documents) all.push_back(d.id);
    // With true and all three ids the whole operation is undone. The row must still report 3
    // files, so the history cannot count only the documents that are still live.
    ASSERT_TRUE(store().mark_operation_undone(op, true, all));
    auto rows = store().recent_operations(10, "host\\ada");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = rows->front();
    EXPECT_EQ(row.id, op);
    EXPECT_EQ(row.files, 3u);
    EXPECT_TRUE(row.undone);
    EXPECT_EQ(row.kind, OperationKind::copy);
    EXPECT_EQ(row.category, Category::fatture);
    EXPECT_FALSE(row.other_machine);
}

TEST_F(StoreTest, OtherMachineInTheHistory) {
    struct Case {
        const char* machine;
        OperationKind kind;
        bool on_stick;
        bool other;
    };
    // A row belongs to another machine when its name differs from the one asked for, unless it is
    // a copy onto the drive. A move onto the drive from altro-pc therefore still counts as
    // foreign.
    const std::vector<Case> cases = {
        {"altro-pc", OperationKind::copy, true, false},  // a copy onto the drive belongs everywhere
        {"altro-pc", OperationKind::move, true, true},
        {"altro-pc", OperationKind::copy, false, true},
        {"questo-pc", OperationKind::move, false, false},
        {"questo-pc", OperationKind::copy, true, false},
    };
    // The lock is taken anew in each pass and released at its end, so it is no longer held when
    // recent_operations runs.
    for (const auto& c : cases) {
        auto db = store().lock();
        auto stmt = db->prepare(
            "INSERT INTO operations(kind, category, dest_dir, on_stick, machine) VALUES (?1, 'altro', 'x', ?2, ?3)");
        ASSERT_TRUE(stmt && stmt->bind_all(operation_kind_key(c.kind), c.on_stick, c.machine) && stmt->run());
    }
    auto rows = store().recent_operations(10, "questo-pc");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Rows come back in reverse order of insertion: with five cases, row 4 belongs to case 0
        // and row 0 to case 4.
        const auto& row = (*rows)[cases.size() - 1 - i];  // newest first
        EXPECT_EQ(row.other_machine, cases[i].other) << i;
    }
}

TEST_F(StoreTest, ClearingTheHistoryKeepsRemindersAndNotes) {
    // Clearing an archive with no history is a success, not an error.
    auto empty = store().clear_history_rows();
    ASSERT_TRUE(empty) << empty.error().display();

    auto doc = make_document("a.pdf", 1);
    // Recording the operation turns this deadline into a reminder linked to the document, which
    // gives the clear a link to cut.
    doc.deadlines = {{"2030-01-01", "rata"}};
    record(make_operation({doc}));
    ASSERT_TRUE(store().insert_note("una nota"));
    ASSERT_TRUE(store().record_watch_decision("/p", 1, 1, WatchDecision::asked));
    ASSERT_TRUE(store().clear_history_rows());

    EXPECT_EQ(count("SELECT count(*) FROM operations"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM documents_fts"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM watch_seen"), 1);
    // The clear also has to empty the write-ahead log, which could otherwise still hold pages with
    // the deleted rows.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "norvik.db-wal"), 0u);
    auto lists = store().reminder_lists("2025-01-01");
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->upcoming.size(), 1u);
    EXPECT_EQ(lists->upcoming[0].text, "rata");
    // The reminder outlives its document: text and date stay, while the link and the name that
    // came through it are gone.
    EXPECT_FALSE(lists->upcoming[0].document_id);
    EXPECT_FALSE(lists->upcoming[0].document_name);
}

TEST_F(StoreTest, FailedClearChangesNothing) {
    record(make_operation({make_document("a.pdf", 1)}));
    // A temporary trigger exists only on the connection that created it, so this works because the
    // clear runs on the same connection that lock() hands out.
    ASSERT_TRUE(store().lock()->exec(
        "CREATE TEMP TRIGGER no_clear BEFORE DELETE ON operations BEGIN SELECT RAISE(ABORT, 'vietato'); END"));
    auto r = store().clear_history_rows();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "archivio: vietato");
    // The document and its full-text entry are both still there, so the failure undid the clear as
    // a whole and left no index out of step with its table.
    EXPECT_EQ(count("SELECT count(*) FROM documents"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH '\"prova\"'"), 1);
}

}  // namespace
}  // namespace norvik::test
