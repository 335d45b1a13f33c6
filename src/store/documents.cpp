// Recording a tidy-up, reading documents and operations back, and an undo's
// bookkeeping.
#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "store/document_rows.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

// Longer deadline descriptions are shortened to this many characters, not refused.
constexpr std::size_t kDeadlineChars = 300;

// Upper-case digits are refused because documents_by_sha256 lowers its argument before comparing:
// a digest stored in upper case would not match its own lookup.
bool is_lower_hex_digest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Both kinds of slash are refused on every platform, since document_from_row joins this name to
// the destination folder with `/=`.
bool is_valid_dest_name(std::string_view name) {
    return !store_text::trim(name).empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

// Checks that need no archive; a failure writes nothing.
StoreResult<void> check_new_operation(const NewOperation& op, std::string_view today) {
    // record_tidy_operation parses the same string again and dereferences the result unchecked, so
    // this test has to stay ahead of it.
    if (!store_text::parse_date(today)) {
        return std::unexpected(StoreError::message(BiText{"Data di oggi non valida.", "Today's date isn't valid."}));
    }
    if (op.documents.empty()) {
        return std::unexpected(StoreError::message(BiText{"Nessun file da registrare.", "No files to record."}));
    }
    if (store_text::trim(op.machine).empty()) {
        return std::unexpected(StoreError::message(BiText{"Computer non riconosciuto.", "Computer not recognized."}));
    }
    // Digests and names are checked for the whole batch before any lock is taken. A negative size
    // is caught only later, in insert_operation, where the rollback discards the rows already
    // written.
    for (const auto& doc : op.documents) {
        if (!is_lower_hex_digest(doc.sha256)) {
            return std::unexpected(
                StoreError::message(BiText{"Impronta SHA-256 non valida.", "Invalid SHA-256 fingerprint."}));
        }
        if (!is_valid_dest_name(doc.dest_name)) {
            return std::unexpected(StoreError::message(
                BiText{"Nome del file riordinato non valido.", "Invalid name for the tidied file."}));
        }
    }
    return {};
}

// Trimmed text, or NULL when absent or blank.
std::optional<std::string_view> trimmed_or_null(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto t = store_text::trim(*text);
    if (t.empty()) return std::nullopt;
    // The result is a view into the caller's string, so it must not outlive that string.
    return t;
}

// Adds a reminder for each deadline that parses, isn't past and has a text. Unsuitable ones are
// skipped so that they can't fail the tidy-up; only a database error is returned, and that one
// undoes the whole operation.
StoreResult<void> insert_deadlines(sqlite::Statement& reminder, const NewDocument& doc, std::int64_t document_id,
                                   std::chrono::year_month_day today) {
    for (const auto& deadline : doc.deadlines) {
        const auto due = store_text::parse_date(deadline.due_date);
        if (!due) {
            log::get("norvik_lib::store")->warn("scadenza con data non valida scartata: {}", deadline.due_date);
            continue;
        }
        const auto text = store_text::first_chars(store_text::trim(deadline.description), kDeadlineChars);
        // A deadline due today still gets its reminder, one due yesterday doesn't. Unlike an
        // unreadable date, these are dropped without a log line.
        if (*due < today || text.empty()) continue;
        // One prepared statement serves all the deadlines. SQLite refuses new bindings on a
        // statement that has been stepped and not reset, so the reset comes before the bind.
        reminder.reset();
        if (auto b = reminder.bind_all(deadline.due_date, text, document_id); !b) return b;
        if (auto r = reminder.run(); !r) return r;
    }
    return {};
}

// Writes the operation first, then each document followed by its reminders, because each level
// stores the row id of the one above. The caller must hold the lock and an open write transaction:
// the first error returns at once and leaves the rows written so far to the rollback.
StoreResult<std::int64_t> insert_operation(Store& store, sqlite::Connection& conn, const NewOperation& op,
                                           std::chrono::year_month_day today) {
    // The text and its relative_to_base flag belong together: the flag is stored as on_stick, and
    // readers pass it back to from_stored_path to rebuild the folder.
    const auto dest = store.to_stored_path(op.dest_dir);
    {
        auto stmt = conn.cached(
            "INSERT INTO operations(kind, category, dest_dir, on_stick, created_dir, machine) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto b = (*stmt)->bind_all(operation_kind_key(op.kind), category_key(op.category), dest.text,
                                       dest.relative_to_base, op.created_dir, op.machine);
            !b) {
            return std::unexpected(b.error());
        }
        if (auto r = (*stmt)->run(); !r) return std::unexpected(r.error());
    }
    // Has to be read before the documents are inserted, since each insert on this connection
    // replaces the value.
    const std::int64_t operation_id = conn.last_insert_rowid();

    auto document = conn.cached(
        "INSERT INTO documents(operation_id, source_path, source_on_stick, dest_name, sha256, size, category, "
        "doc_date, doc_type, sender, summary, keywords, ocr, amount_cents) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    if (!document) return std::unexpected(document.error());
    // OR IGNORE skips a row that would break a uniqueness, NOT NULL or CHECK constraint; with a
    // plain INSERT one such deadline would fail the entire tidy-up.
    auto reminder = conn.cached(
        "INSERT OR IGNORE INTO reminders(due_date, text, document_id, origin) VALUES (?1, ?2, ?3, 'document')");
    if (!reminder) return std::unexpected(reminder.error());

    for (const auto& doc : op.documents) {
        // A bad size in the third document also discards the first two and the operation row,
        // because record_tidy_operation then returns without committing.
        if (doc.size < 0) {
            return std::unexpected(StoreError::message(BiText{"Dimensione del file non valida.", "Invalid file size."}));
        }
        const auto source = store.to_stored_path(doc.source_path);
        // Only positive amounts are kept: 1250 is stored as it is, while 0 or -500 becomes NULL
        // and reads back as no amount.
        const std::optional<std::int64_t> amount =
            doc.amount_cents && *doc.amount_cents > 0 ? doc.amount_cents : std::nullopt;
        (*document)->reset();
        // A blank date, type or sender becomes NULL, while summary and keywords remain text,
        // possibly empty. document_from_row depends on this: it reads the first three with
        // opt_text and the summary with text.
        if (auto b = (*document)->bind_all(operation_id, source.text, source.relative_to_base, doc.dest_name,
                                           doc.sha256, doc.size, category_key(doc.category),
                                           trimmed_or_null(doc.doc_date), trimmed_or_null(doc.doc_type),
                                           trimmed_or_null(doc.sender), store_text::trim(doc.summary),
                                           store_text::trim(doc.keywords), doc.ocr, amount);
            !b) {
            return std::unexpected(b.error());
        }
        if (auto r = (*document)->run(); !r) return std::unexpected(r.error());
        // The document's id is taken as the argument is evaluated, before any reminder is
        // inserted; inside the callee the same call would return a reminder's id after the first
        // insert.
        if (auto r = insert_deadlines(**reminder, doc, conn.last_insert_rowid(), today); !r) {
            return std::unexpected(r.error());
        }
    }
    return operation_id;
}

}  // namespace

// Stores the operation, its documents and their reminders in one transaction and returns the
// operation's id, so a failure at any point leaves none of them behind. Validation comes first and
// needs neither the lock nor a transaction.
StoreResult<std::int64_t> Store::record_tidy_operation(const NewOperation& operation, std::string_view today) {
    if (auto ok = check_new_operation(operation, today); !ok) return std::unexpected(ok.error());
    const auto today_date = *store_text::parse_date(today);

    auto db = lock();
    auto tx = sqlite::WriteTransaction::begin(db.connection());
    if (!tx) return std::unexpected(tx.error());
    auto id = insert_operation(*this, db.connection(), operation, today_date);
    if (!id) return id;  // the transaction rolls back as it goes
    if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    return id;
}

// Reads columns by position, so a query whose rows come here must begin with kDocColumns, which
// fills 0 to 15. Further columns may follow, as in documents_by_sha256. A change to the column
// list must be matched here and in the indexes used there.
StoreResult<StoredDocument> Store::document_from_row(sqlite::Row row,
                                                     std::optional<std::string_view> current_machine) const {
    StoredDocument doc;
    doc.id = row.i64(0);
    doc.operation_id = row.i64(1);
    auto source_text = row.text(2);
    const bool source_on_stick = row.flag(3);
    doc.dest_name = row.text(4);
    doc.sha256 = row.text(5);
    const auto size = row.i64(6);
    const auto category = row.text(7);
    doc.doc_date = row.opt_text(8);
    doc.doc_type = row.opt_text(9);
    doc.sender = row.opt_text(10);
    doc.summary = row.text(11);
    const auto dest_dir = row.text(12);
    const bool on_stick = row.flag(13);
    const auto machine = row.text(14);
    doc.amount_cents = row.opt_i64(15);
    // A failed column read shows up only at this check, so it stands before any path is built from
    // the values.
    if (auto ok = row.check(); !ok) return std::unexpected(ok.error());

    // Built in place: this runs for every row of the duplicate lookup and the search.
    doc.source_path = source_on_stick ? from_stored_path(source_text, true) : std::filesystem::path(std::move(source_text));
    // The present location is derived, not stored whole: the operation's folder, resolved through
    // from_stored_path when on_stick is set, plus the tidied name.
    doc.path = on_stick ? from_stored_path(dest_dir, true) : std::filesystem::path(dest_dir);
    doc.path /= doc.dest_name;
    // A negative size would wrap in the cast, -1 turning into 18446744073709551615, so it reads as
    // 0.
    doc.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    doc.category = category_from_key(category);
    // Stays false when the caller gives no current machine, and also for a folder stored with
    // on_stick, whichever computer recorded it.
    doc.other_machine = current_machine && machine != *current_machine && !on_stick;
    return doc;
}

// An id that is unknown or already marked as removed gives an empty optional, not an error; errors
// are kept for database failures.
StoreResult<std::optional<StoredDocument>> Store::document_by_id(std::int64_t id,
                                                                 std::optional<std::string_view> current_machine) {
    auto db = lock();
    static const std::string sql = fmt::format(
        "{} FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.id = ?1 AND d.removed_at IS NULL",
        kDocColumns);
    std::optional<StoredDocument> found;
    auto walked = sqlite::query_rows(
        db.connection(), sql,
        [&](sqlite::Row row) -> StoreResult<void> {
            auto doc = document_from_row(row, current_machine);
            if (!doc) return std::unexpected(doc.error());
            found = std::move(*doc);
            return {};
        },
        id);
    if (!walked) return std::unexpected(walked.error());
    return found;
}

// Finds the newest operation not undone, then loads its documents not yet removed, in id order,
// with both queries under one lock. An archive without such an operation gives an empty optional.
StoreResult<std::optional<Operation>> Store::last_operation() {
    auto db = lock();
    Operation op;
    {
        auto stmt = db->cached(
            "SELECT id, created_at, kind, category, dest_dir, on_stick, created_dir, machine FROM operations "
            "WHERE undone_at IS NULL ORDER BY id DESC LIMIT 1");
        if (!stmt) return std::unexpected(stmt.error());
        auto more = (*stmt)->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::nullopt;
        auto row = (*stmt)->row();
        op.id = row.i64(0);
        op.created_at = row.text(1);
        op.kind = operation_kind_from_key(row.text(2));
        op.category = category_from_key(row.text(3));
        const auto dest_dir = row.text(4);
        op.on_stick = row.flag(5);
        const auto created_dir = row.i64(6);
        op.machine = row.text(7);
        if (auto ok = row.check(); !ok) return std::unexpected(ok.error());
        // The column holds 64 bits and the field 32: 4294967296 would be cast to 0. Such a value
        // is reported as an error, not clamped as the document counts are.
        if (created_dir < 0 || created_dir > std::int64_t{UINT32_MAX}) {
            return std::unexpected(StoreError::sqlite(
                SQLITE_MISMATCH, fmt::format("created_dir fuori dall'intervallo: {}", created_dir)));
        }
        op.created_dir = static_cast<std::uint32_t>(created_dir);
        op.dest_dir = from_stored_path(dest_dir, op.on_stick);
    }
    static const std::string sql = fmt::format(
        "{} FROM documents d JOIN operations o ON o.id = d.operation_id "
        "WHERE d.operation_id = ?1 AND d.removed_at IS NULL ORDER BY d.id",
        kDocColumns);
    // No machine is passed, so other_machine is false in all these documents; the operation's own
    // machine field is there for a comparison.
    if (auto r = append_documents(db.connection(), sql, std::nullopt, op.documents, op.id); !r) {
        return std::unexpected(r.error());
    }
    return std::optional<Operation>(std::move(op));
}

// Chooses the same operation as last_operation. The count can be 0, since partial undos may remove
// every document while the operation itself stays open.
StoreResult<std::optional<OperationSummary>> Store::last_operation_summary() {
    auto db = lock();
    auto stmt = db->cached(
        "SELECT o.id, o.created_at, o.dest_dir, o.on_stick, "
        "(SELECT count(*) FROM documents d WHERE d.operation_id = o.id AND d.removed_at IS NULL) "
        "FROM operations o WHERE o.undone_at IS NULL ORDER BY o.id DESC LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    auto more = (*stmt)->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::nullopt;
    auto row = (*stmt)->row();
    OperationSummary op;
    op.id = row.i64(0);
    op.created_at = row.text(1);
    const auto dest_dir = row.text(2);
    const bool on_stick = row.flag(3);
    const auto live = row.i64(4);
    if (auto ok = row.check(); !ok) return std::unexpected(ok.error());
    op.dest_dir = from_stored_path(dest_dir, on_stick);
    // Clamping before the narrowing cast turns an out-of-range count into the nearest limit
    // instead of letting it wrap.
    op.live_documents = static_cast<std::uint32_t>(std::clamp<std::int64_t>(live, 0, UINT32_MAX));
    return std::optional<OperationSummary>(std::move(op));
}

namespace {

// Marks rows with a time instead of deleting them. `whole` decides only whether the operation
// itself is closed: in both modes just the listed documents are marked, so an empty list touches
// none. It needs the caller's transaction, because a later failure leaves earlier marks in place.
StoreResult<void> apply_undo(sqlite::Connection& conn, std::int64_t operation_id, bool whole,
                             std::span<const std::int64_t> document_ids) {
    const auto refusal = [] {
        return std::unexpected(StoreError::message(BiText{"Questa operazione è già stata annullata o non c'è più.",
                                                          "This operation has already been undone or no longer exists."}));
    };
    if (whole) {
        // The undone_at condition makes the update its own test: a second undo of the same
        // operation changes 0 rows and is refused.
        auto changed = sqlite::execute(conn,
                                       "UPDATE operations SET undone_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
                                       "WHERE id = ?1 AND undone_at IS NULL",
                                       operation_id);
        if (!changed) return std::unexpected(changed.error());
        if (*changed == 0) return refusal();
    } else {
        // A partial undo leaves undone_at empty, so the operation can be undone further later on;
        // here it only has to exist and be open.
        auto count = sqlite::query_i64(conn, "SELECT count(*) FROM operations WHERE id = ?1 AND undone_at IS NULL",
                                       operation_id);
        if (!count) return std::unexpected(count.error());
        if (count->value_or(0) < 1) return refusal();
    }
    for (const auto doc_id : document_ids) {
        auto removed = sqlite::execute(conn,
                                       "UPDATE documents SET removed_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
                                       "WHERE id = ?1 AND operation_id = ?2 AND removed_at IS NULL",
                                       doc_id, operation_id);
        if (!removed) return std::unexpected(removed.error());
        // Zero rows means that the id belongs to another operation, is unknown or was already
        // removed. With the list 7, 7 the second entry ends here. That is no error, and the
        // reminders of such a document are left alone.
        if (*removed == 0) continue;
        auto reminders = sqlite::execute(conn,
                                         "UPDATE reminders SET deleted_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
                                         "WHERE document_id = ?1 AND deleted_at IS NULL",
                                         doc_id);
        if (!reminders) return std::unexpected(reminders.error());
    }
    return {};
}

}  // namespace

// Runs apply_undo in a single transaction, so a refusal or a failure halfway down the list leaves
// no mark behind. Only archive rows change here; moving or deleting the files is not part of it.
StoreResult<void> Store::mark_operation_undone(std::int64_t operation_id, bool whole,
                                               std::span<const std::int64_t> document_ids) {
    auto db = lock();
    auto tx = sqlite::WriteTransaction::begin(db.connection());
    if (!tx) return std::unexpected(tx.error());
    if (auto r = apply_undo(db.connection(), operation_id, whole, document_ids); !r) return r;
    return tx->commit();
}

// Returns at most 20 documents not yet removed that have this digest, newest id first; no match
// gives an empty list.
StoreResult<std::vector<ArchivedCopyRow>> Store::documents_by_sha256(std::string_view digest,
                                                                     std::optional<std::string_view> current_machine) {
    std::string lowered(digest);
    // New documents are recorded with lower-case digests only, so the argument is brought to the
    // same form. Plain ASCII arithmetic keeps the locale out of it.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::vector<ArchivedCopyRow> copies;
    auto db = lock();
    static const std::string sql = fmt::format(
        "{}, o.created_at FROM documents d JOIN operations o ON o.id = d.operation_id "
        "WHERE d.sha256 = ?1 AND d.removed_at IS NULL ORDER BY d.id DESC LIMIT 20",
        kDocColumns);
    auto walked = sqlite::query_rows(
        db.connection(), sql,
        [&](sqlite::Row row) -> StoreResult<void> {
            auto doc = document_from_row(row, current_machine);
            if (!doc) return std::unexpected(doc.error());
            // Column 16 is the created_at added after kDocColumns; column 12 is the folder text
            // that document_from_row resolved, kept here as stored.
            ArchivedCopyRow copy{std::move(*doc), row.text(16), row.text(12)};
            // The check inside document_from_row ran before column 16 was read, so this read needs
            // one of its own.
            if (auto ok = row.check(); !ok) return ok;
            copies.push_back(std::move(copy));
            return {};
        },
        lowered);
    if (!walked) return std::unexpected(walked.error());
    return copies;
}

}  // namespace norvik
