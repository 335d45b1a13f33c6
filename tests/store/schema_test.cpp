// The file format's own rules: the full-text index follows the live
// documents, and the constraints refuse what the format forbids.
#include <gtest/gtest.h>

#include "store/query_helpers.h"
#include "store/search_sql.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

// Adds raw SQL access to the store fixture, so the tests can write rows that the store's own
// methods would not. Every test starts with operation 1, the parent that insert_document refers
// to.
class SchemaTest : public StoreTest {
protected:
    void SetUp() override {
        // The base has to run first, as it provides the store that the next statement uses.
        StoreTest::SetUp();
        ASSERT_TRUE(store().lock()->exec(
            "INSERT INTO operations(id, kind, category, dest_dir, machine) VALUES (1, 'copy', 'altro', '/d', 'm')"));
    }
    // A raw statement on the store's connection; returns its error, if any.
    std::optional<StoreError> exec(const std::string& sql) {
        // The lock lasts for this statement only, so count() can be called right after. An empty
        // return means success, which is why callers write ASSERT_FALSE(exec(...)) for a statement
        // that must work.
        auto r = store().lock()->exec(sql.c_str());
        if (r) return std::nullopt;
        return r.error();
    }
    std::int64_t indexed(const std::string& word) {
        // The word becomes a quoted phrase for the full-text query and is joined in without
        // escaping, so it must hold no quotes.
        return count("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH '\"" + word + "\"'");
    }
    // removed_at goes into the SQL as it is: a date brings its own quotes, and the default is the
    // keyword NULL. The summary is quoted here and must not contain an apostrophe.
    void insert_document(int id, const std::string& summary, const char* removed_at = "NULL") {
        ASSERT_FALSE(exec("INSERT INTO documents(id, operation_id, source_path, dest_name, sha256, size, category, "
                          "summary, removed_at) VALUES (" +
                          std::to_string(id) + ", 1, '/s', 'd.pdf', 'x', 1, 'altro', '" + summary + "', " +
                          removed_at + ")"));
    }
};

TEST_F(SchemaTest, IndexFollowsOnlyLiveDocuments) {
    // A document inserted as already removed must not enter the index at all.
    insert_document(1, "ombrello", "'2024-01-01 10:00:00'");
    EXPECT_EQ(indexed("ombrello"), 0);

    insert_document(2, "girasole");
    EXPECT_EQ(indexed("girasole"), 1);
    // An edit has to take the old word out as well as put the new one in, or a search would still
    // find text that the document no longer has.
    ASSERT_FALSE(exec("UPDATE documents SET summary = 'tulipano' WHERE id = 2"));
    EXPECT_EQ(indexed("girasole"), 0);
    EXPECT_EQ(indexed("tulipano"), 1);
    // Any value other than NULL marks a document as removed; the text need not be a date.
    ASSERT_FALSE(exec("UPDATE documents SET removed_at = 'ora' WHERE id = 2"));
    EXPECT_EQ(indexed("tulipano"), 0);
    // Editing a removed document must neither bring it back nor delete its entry a second time.
    // Taking out words that are not in the index would damage it, which the integrity check below
    // would report.
    ASSERT_FALSE(exec("UPDATE documents SET summary = 'margherita' WHERE id = 2"));
    EXPECT_EQ(indexed("margherita"), 0);
    // The index itself stays sound (it holds only live documents on purpose,
    // so it is not compared with its content table).
    EXPECT_FALSE(exec("INSERT INTO documents_fts(documents_fts) VALUES ('integrity-check')"));
}

TEST_F(SchemaTest, DeletingAnOperationCascadesAndUnlinksReminders) {
    insert_document(5, "fattura");
    ASSERT_FALSE(exec("INSERT INTO reminders(due_date, text, document_id, origin) VALUES ('2030-01-01', 't', 5, 'document')"));
    // One DELETE has three effects: the documents go by cascade, their index entries go with them,
    // and the reminder stays with its link set to NULL. This depends on foreign keys being
    // switched on for the connection, as SQLite can leave them off by default.
    ASSERT_FALSE(exec("DELETE FROM operations WHERE id = 1"));
    EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);
    EXPECT_EQ(indexed("fattura"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM reminders WHERE document_id IS NULL"), 1);
}

TEST_F(SchemaTest, ConstraintsRefuseWhatTheFormatForbids) {
    insert_document(5, "x");
    // This reminder is already marked as deleted and is still the one the first case collides
    // with. A reminder the user has deleted therefore cannot be added again for the same document,
    // date and text.
    ASSERT_FALSE(exec("INSERT INTO reminders(due_date, text, document_id, origin, deleted_at) "
                      "VALUES ('2030-01-01', 't', 5, 'document', 'ieri')"));
    struct Case {
        const char* sql;
        int code;
    };
    // The other cases use a word outside the allowed set for kind, origin and decision, and an
    // operation 99 that does not exist.
    for (const auto& c : std::initializer_list<Case>{
             {"INSERT INTO reminders(due_date, text, document_id, origin) VALUES ('2030-01-01', 't', 5, 'document')",
              SQLITE_CONSTRAINT_UNIQUE},
             {"INSERT INTO operations(kind, category, dest_dir, machine) VALUES ('sposta', 'altro', '/d', 'm')",
              SQLITE_CONSTRAINT_CHECK},
             {"INSERT INTO reminders(due_date, text, origin) VALUES ('2030-01-01', 't', 'altro')",
              SQLITE_CONSTRAINT_CHECK},
             {"INSERT INTO watch_seen(path, size, mtime, decision) VALUES ('/p', 1, 1, 'forse')",
              SQLITE_CONSTRAINT_CHECK},
             {"INSERT INTO documents(operation_id, source_path, dest_name, sha256, size, category) "
              "VALUES (99, '/s', 'd', 'x', 1, 'altro')",
              SQLITE_CONSTRAINT_FOREIGNKEY},
         }) {
        auto err = exec(c.sql);
        ASSERT_TRUE(err) << c.sql;
        // The extended code is compared because all these refusals share the primary code
        // SQLITE_CONSTRAINT, which could not tell a duplicate from a forbidden value.
        EXPECT_EQ(err->extended_code(), c.code) << c.sql << ": " << err->display();
    }
    // Without a document any number of equal reminders may exist.
    for (int i = 0; i < 2; ++i) {
        // The unique rule does not apply here because document_id is NULL in both rows.
        EXPECT_FALSE(exec("INSERT INTO reminders(due_date, text, origin) VALUES ('2030-01-01', 't', 'manual')"));
    }
}

// The plan of `sql` as EXPLAIN QUERY PLAN describes it, one step a line.
std::string plan_of(Store& store, const std::string& sql) {
    std::string plan;
    auto db = store.lock();
    // EXPLAIN QUERY PLAN returns four columns, and the last, at index 3, is the readable
    // description of the step.
    auto r = sqlite::query_rows(db.connection(), "EXPLAIN QUERY PLAN " + sql, [&](sqlite::Row row) -> StoreResult<void> {
        plan += row.text(3) + "\n";
        return row.check();
    });
    EXPECT_TRUE(r) << r.error().display() << "\n" << sql;
    return plan;
}

TEST_F(SchemaTest, HotQueriesUseTheirIndexes) {
    using search_sql::date_filter;
    // The four kinds of filter lead to different plans. A year, with or without a month, is one
    // continuous range of dates that an index can search; a month alone recurs in every year, so
    // its index has to be scanned from end to end.
    const auto none = date_filter(std::nullopt, std::nullopt);
    const auto year = date_filter(2024, std::nullopt);
    const auto year_and_month = date_filter(2024, 3);
    const auto month = date_filter(std::nullopt, 3);
    // Each set of duplicates is found beside the entry at hand.
    constexpr const char* kNewerCopy = "SEARCH d2 USING COVERING INDEX documents_amounts (sha256=? AND id>?)";
    struct Case {
        std::string query;
        std::vector<std::string> steps;  // each somewhere in the plan
    };
    // SEARCH jumps to the matching entries and SCAN reads them all; COVERING means that the index
    // alone answers and the table is not touched. kNewerCopy looks for a row with the same sha256
    // and a higher id, so each spending query must find duplicates by index and not by a second
    // scan.
    for (const auto& c : std::vector<Case>{
             {"SELECT id FROM operations WHERE undone_at IS NULL ORDER BY id DESC LIMIT 1", {"operations_last"}},
             {"SELECT r.id FROM reminders r WHERE r.deleted_at IS NULL AND r.due_date BETWEEN '2024-01-01' AND "
              "'2024-02-01'",
              {"reminders_due"}},
             {"SELECT d.id FROM documents d WHERE d.sha256 = 'x' AND d.removed_at IS NULL", {"documents_sha"}},
             // The newest documents of a year or month: a range of dates, read newest first.
             {search_sql::dated_list(year), {"SEARCH d USING INDEX documents_dated (doc_date>? AND doc_date<?)"}},
             {search_sql::dated_list(year_and_month),
              {"SEARCH d USING INDEX documents_dated (doc_date>? AND doc_date<?)"}},
             {search_sql::dated_list(month), {"SCAN d USING INDEX documents_dated"}},
             // Words drive a search, with or without a year.
             {search_sql::text_search(year), {"SCAN documents_fts VIRTUAL TABLE", "SEARCH d USING INTEGER PRIMARY KEY"}},
             // Spending reads never go to the table.
             {search_sql::spending(false, none), {"SCAN d USING COVERING INDEX documents_amounts", kNewerCopy}},
             {search_sql::spending(false, month), {"SCAN d USING COVERING INDEX documents_amounts", kNewerCopy}},
             {search_sql::spending(false, year),
              {"SEARCH d USING COVERING INDEX documents_dated (doc_date>? AND doc_date<?)", kNewerCopy}},
             {search_sql::spending(true, year_and_month),
              {"SEARCH d USING COVERING INDEX documents_amount_ids (id=?", kNewerCopy}},
             {search_sql::kAmountTotals, {"SCAN d USING COVERING INDEX documents_amounts", kNewerCopy}},
         }) {
        const auto plan = plan_of(store(), c.query);
        // Steps are matched as parts of the plan text, in no fixed order. An unclosed one such as
        // "(id=?" leaves room for further conditions on the same index.
        for (const auto& step : c.steps) EXPECT_NE(plan.find(step), std::string::npos) << c.query << "\n" << plan;
    }
}

}  // namespace
}  // namespace norvik::test
