/*
 * Builds the archive's tables from SQL scripts and brings an older file up to date. migrate_schema
 * runs a loop that opens a write transaction, reads user_version, runs the script at that
 * position, raises the number and commits, until the number equals the count of scripts. With the
 * built-in scripts, the last turn also compares the indexes on documents with the wanted and the
 * retired names, and writes only if they differ. The loop may return with a transaction open;
 * migrate_schema then rolls it back.
 */
#include "store/schema.h"

#include <fmt/format.h>

#include "core/log.h"
#include "store/query_helpers.h"

namespace norvik {
namespace {

// These three are string literals, so the compiler can splice them between the raw string pieces
// of the scripts. The time is local, and has the same form as the deletion time written in
// reminders.cpp, so the two can be compared as text.
#define NORVIK_NOW "strftime('%Y-%m-%d %H:%M:%S','now','localtime')"
// Shared by both full-text tables, so a search treats documents and notes alike: accents are
// ignored, and three-letter beginnings have an index of their own. An edit here reaches only
// tables created afterwards.
#define NORVIK_FTS_OPTIONS "tokenize='unicode61 remove_diacritics 2', prefix='3'"
// The full-text table and its three triggers take their columns from here, but the triggers list
// the values by hand in the same order. A column added or moved here has to be added or moved in
// each of those lists.
#define NORVIK_DOC_FTS_COLUMNS "dest_name, sender, doc_type, category, summary, keywords"

// documents_fts keeps no copy of the text (content='documents'), so the triggers must hand its
// 'delete' command the very values that were indexed. Only live documents are indexed: setting
// removed_at runs just the delete half of documents_au, clearing it just the insert half. Deleting
// an operation deletes its documents, while their reminders stay and lose the document id. A file
// that is past this step doesn't run it again, so later changes to the tables belong in a new
// script.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE operations (
    id INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL DEFAULT ()sql" NORVIK_NOW R"sql(),
    kind TEXT NOT NULL CHECK (kind IN ('copy','move')),
    category TEXT NOT NULL,
    dest_dir TEXT NOT NULL,
    on_stick INTEGER NOT NULL DEFAULT 0,
    created_dir INTEGER NOT NULL DEFAULT 0,
    machine TEXT NOT NULL,
    undone_at TEXT DEFAULT NULL
);
CREATE INDEX operations_last ON operations(undone_at, id DESC);
CREATE TABLE documents (
    id INTEGER PRIMARY KEY,
    operation_id INTEGER NOT NULL REFERENCES operations(id) ON DELETE CASCADE,
    source_path TEXT NOT NULL,
    source_on_stick INTEGER NOT NULL DEFAULT 0,
    dest_name TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    size INTEGER NOT NULL,
    category TEXT NOT NULL,
    doc_date TEXT DEFAULT NULL,
    doc_type TEXT DEFAULT NULL,
    sender TEXT DEFAULT NULL,
    summary TEXT NOT NULL DEFAULT '',
    keywords TEXT NOT NULL DEFAULT '',
    ocr INTEGER NOT NULL DEFAULT 0,
    removed_at TEXT DEFAULT NULL
);
CREATE INDEX documents_sha ON documents(sha256) WHERE removed_at IS NULL;
CREATE INDEX documents_op ON documents(operation_id);
CREATE INDEX documents_cat_date ON documents(category, doc_date);
CREATE VIRTUAL TABLE documents_fts USING fts5()sql" NORVIK_DOC_FTS_COLUMNS R"sql(,
    content='documents', content_rowid='id', )sql" NORVIK_FTS_OPTIONS R"sql();
CREATE TRIGGER documents_ai AFTER INSERT ON documents WHEN new.removed_at IS NULL BEGIN
    INSERT INTO documents_fts(rowid, )sql" NORVIK_DOC_FTS_COLUMNS R"sql()
    VALUES (new.id, new.dest_name, new.sender, new.doc_type, new.category, new.summary, new.keywords);
END;
CREATE TRIGGER documents_ad AFTER DELETE ON documents WHEN old.removed_at IS NULL BEGIN
    INSERT INTO documents_fts(documents_fts, rowid, )sql" NORVIK_DOC_FTS_COLUMNS R"sql()
    VALUES ('delete', old.id, old.dest_name, old.sender, old.doc_type, old.category, old.summary, old.keywords);
END;
CREATE TRIGGER documents_au AFTER UPDATE ON documents BEGIN
    INSERT INTO documents_fts(documents_fts, rowid, )sql" NORVIK_DOC_FTS_COLUMNS R"sql()
    SELECT 'delete', old.id, old.dest_name, old.sender, old.doc_type, old.category, old.summary, old.keywords
    WHERE old.removed_at IS NULL;
    INSERT INTO documents_fts(rowid, )sql" NORVIK_DOC_FTS_COLUMNS R"sql()
    SELECT new.id, new.dest_name, new.sender, new.doc_type, new.category, new.summary, new.keywords
    WHERE new.removed_at IS NULL;
END;
CREATE TABLE reminders (
    id INTEGER PRIMARY KEY,
    due_date TEXT NOT NULL,
    due_time TEXT DEFAULT NULL,
    text TEXT NOT NULL,
    document_id INTEGER DEFAULT NULL REFERENCES documents(id) ON DELETE SET NULL,
    origin TEXT NOT NULL CHECK (origin IN ('document','chat','manual')),
    told INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT ()sql" NORVIK_NOW R"sql(),
    deleted_at TEXT DEFAULT NULL
);
CREATE INDEX reminders_due ON reminders(due_date) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX reminders_doc ON reminders(document_id, due_date, text) WHERE document_id IS NOT NULL;
CREATE TABLE watch_seen (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    decision TEXT NOT NULL CHECK (decision IN ('baseline','asked','accepted','declined')),
    seen_at TEXT NOT NULL DEFAULT ()sql" NORVIK_NOW R"sql()
) WITHOUT ROWID;
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;
)sql";

// Existing documents get a NULL amount, which fails amount_cents > 0 and so keeps them out of the
// two partial indexes on amounts. documents_fts doesn't hold the new column and needs no rebuild.
// notes_au fires only when an update names the text column, since nothing else of a note is
// indexed.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE documents ADD COLUMN amount_cents INTEGER;
CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT ()sql" NORVIK_NOW R"sql()
);
CREATE VIRTUAL TABLE notes_fts USING fts5(text, content='notes', content_rowid='id', )sql" NORVIK_FTS_OPTIONS R"sql();
CREATE TRIGGER notes_ai AFTER INSERT ON notes BEGIN
    INSERT INTO notes_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER notes_ad AFTER DELETE ON notes BEGIN
    INSERT INTO notes_fts(notes_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER notes_au AFTER UPDATE OF text ON notes BEGIN
    INSERT INTO notes_fts(notes_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO notes_fts(rowid, text) VALUES (new.id, new.text);
END;
)sql";

#undef NORVIK_NOW
#undef NORVIK_FTS_OPTIONS
#undef NORVIK_DOC_FTS_COLUMNS

}  // namespace

// The position is the version a script starts from, so new scripts go at the end and the order
// stays fixed. Raising kSchemaVersion without adding a script still compiles, and leaves a null
// pointer in the last place.
const std::array<const char*, kSchemaVersion> kMigrations = {kVersion1, kVersion2};

// Three views of the same facts, each holding every column its reads need
// (removed_at too: the engine does not count a column the index condition
// fixes as held):
// documents_amounts: the live documents with an amount, file by file. The
//   test for a newer copy of the same file looks here; walked in order, the
//   spending reads and the spending list find each file's copies side by side.
// documents_amount_ids: the same by id, for spending limited to full-text
//   matches, which come in id order.
// documents_dated: every live document by date: the newest documents of a
//   year or month are one range read backwards, and so are the spending
//   totals of a year or month.
const std::array<QueryIndex, 3> kQueryIndexes = {{
    {"documents_amounts",
     "CREATE INDEX IF NOT EXISTS documents_amounts ON documents(sha256, id, amount_cents, doc_date, sender, "
     "removed_at) WHERE removed_at IS NULL AND amount_cents > 0"},
    {"documents_amount_ids",
     "CREATE INDEX IF NOT EXISTS documents_amount_ids ON documents(id, amount_cents, doc_date, sha256, removed_at) "
     "WHERE removed_at IS NULL AND amount_cents > 0"},
    {"documents_dated",
     "CREATE INDEX IF NOT EXISTS documents_dated ON documents(doc_date, id, amount_cents, sha256, removed_at) "
     "WHERE removed_at IS NULL"},
}};

// Added by earlier builds; each sent reads to the table row by row.
const std::array<std::string_view, 2> kRetiredQueryIndexes = {"documents_sha_amount", "documents_live_date"};

sqlite::Result<void> pragma_set(sqlite::Connection& conn, std::string_view name, std::string_view text_value) {
    std::string literal = "'";
    for (char c : text_value) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    literal += '\'';
    return conn.exec(fmt::format("PRAGMA {} = {}", name, literal).c_str());
}

sqlite::Result<void> pragma_set(sqlite::Connection& conn, std::string_view name, std::int64_t number_value) {
    return conn.exec(fmt::format("PRAGMA {} = {}", name, number_value).c_str());
}

sqlite::Result<int> read_user_version(sqlite::Connection& conn) {
    auto stmt = conn.prepare("PRAGMA user_version");
    if (!stmt) return std::unexpected(stmt.error());
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    // No row counts as version 0, the number a new file has, and so the start of the first script.
    if (!*more) return 0;
    auto row = stmt->row();
    const std::int64_t v = row.i64(0);
    if (auto ok = row.check(); !ok) return std::unexpected(ok.error());
    // Keeps the sign, so a negative number reaches migrate_steps as negative and is refused there.
    return static_cast<int>(static_cast<std::int32_t>(v));
}

namespace {

// At the current version: adds the query indexes that are missing and drops
// the retired ones. Returns whether anything was written.
sqlite::Result<bool> reconcile_query_indexes(sqlite::Connection& conn) {
    // Index names are unique within a file, so this reaches the size of kQueryIndexes only when
    // each wanted index is there. Only names are compared, which is why a changed definition needs
    // a new name.
    std::size_t wanted_present = 0;
    bool retired_present = false;
    auto listed = sqlite::query_rows(
        conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'documents'",
        [&](sqlite::Row row) -> sqlite::Result<void> {
            const auto name = row.text(0);
            if (auto ok = row.check(); !ok) return ok;
            for (const auto& index : kQueryIndexes) wanted_present += name == index.name ? 1 : 0;
            for (const auto retired : kRetiredQueryIndexes) retired_present = retired_present || name == retired;
            return {};
        });
    if (!listed) return std::unexpected(listed.error());
    // The usual case when an archive is opened: nothing is written, and false tells the caller
    // that there is nothing to commit.
    if (wanted_present == kQueryIndexes.size() && !retired_present) return false;
    // Runs inside the transaction migrate_steps opened, so the drops and creations take effect
    // together or not at all. IF EXISTS and IF NOT EXISTS let the same statements serve a file
    // that has only some of the indexes.
    for (const auto retired : kRetiredQueryIndexes) {
        if (auto r = conn.exec(fmt::format("DROP INDEX IF EXISTS {}", retired).c_str()); !r) {
            return std::unexpected(r.error());
        }
    }
    for (const auto& index : kQueryIndexes) {
        // exec takes a C string, and a string_view doesn't promise a terminating zero, hence the
        // copy.
        if (auto r = conn.exec(std::string(index.sql).c_str()); !r) return std::unexpected(r.error());
    }
    return true;
}

// Runs one script per turn, each in its own transaction, so a failure in the second leaves the
// first in place and the next opening goes on from there. An error return may leave the
// transaction open for migrate_schema to end.
sqlite::Result<void> migrate_steps(sqlite::Connection& conn, std::span<const char* const> scripts) {
    const int target = static_cast<int>(scripts.size());
    for (;;) {
        // IMMEDIATE takes the write lock before the version is read. With a plain BEGIN, two
        // programs opening the same file could both read version 1 and both try to run the second
        // script.
        if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return r;
        auto version = read_user_version(conn);
        if (!version) return std::unexpected(version.error());
        const int v = *version;
        if (v < 0) return std::unexpected(StoreError::message(std::string("versione dell'archivio non valida")));
        // A file from a newer program is refused before anything is written to it.
        if (v > target) return std::unexpected(StoreError::newer_schema(v));
        if (v == target) {
            // Compares addresses, not contents: the query indexes are looked after only for the
            // built-in scripts. Another list of scripts need not create the documents table they
            // are built on.
            if (scripts.data() != kMigrations.data()) return {};
            auto changed = reconcile_query_indexes(conn);
            if (!changed) return std::unexpected(changed.error());
            if (!*changed) return {};  // nothing written: the caller rolls back
            if (auto r = conn.exec("COMMIT"); !r) return r;
            log::get("norvik_lib::store")->info("archivio: indici delle ricerche aggiornati");
            return {};
        }
        // v lies between 0 and target - 1 here, so the index is in range. A file at version 1 runs
        // kVersion2 and is then marked as 2.
        if (auto r = conn.exec(scripts[static_cast<std::size_t>(v)]); !r) return r;
        if (auto r = pragma_set(conn, "user_version", std::int64_t{v + 1}); !r) return r;
        auto committed = conn.exec("COMMIT");
        // A COMMIT that fails can leave its transaction open, so it is ended here before the
        // result is looked at. After a successful one there is nothing left to undo.
        conn.rollback_quietly();
        if (!committed) return committed;
        log::get("norvik_lib::store")->info("archivio: schema {}", v + 1);
    }
}

}  // namespace

// The one place that cleans up after every way out of migrate_steps, including the normal one,
// where the version already fits and a transaction is open with nothing written. The result is
// stored first, so the rollback doesn't replace the error.
sqlite::Result<void> migrate_schema(sqlite::Connection& conn, std::span<const char* const> scripts) {
    auto result = migrate_steps(conn, scripts);
    conn.rollback_quietly();
    return result;
}

}  // namespace norvik
