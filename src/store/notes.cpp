// Notes: short texts the user keeps, searchable and deleted for real.
#include <algorithm>

#include "core/log.h"
#include "core/text_util.h"
#include "store/query_helpers.h"
#include "store/store.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

// insert_note's message repeats this limit as the literal "1000", so the two have to change
// together.
constexpr std::size_t kNoteChars = 1000;

// Deletion and index rebuild share one transaction: if the rebuild fails, the note is still there.
// The result tells whether a row was deleted, so an unknown id gives false, without an error or a
// rebuild.
StoreResult<bool> delete_and_reindex(sqlite::Connection& conn, std::int64_t id) {
    auto tx = sqlite::WriteTransaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    auto deleted = sqlite::execute(conn, "DELETE FROM notes WHERE id = ?1", id);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted > 0) {
        // The rebuild leaves no trace of the deleted text in the index's pages.
        if (auto r = sqlite::execute(conn, "INSERT INTO notes_fts(notes_fts) VALUES ('rebuild')"); !r) {
            return std::unexpected(r.error());
        }
    }
    if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    return *deleted > 0;
}

}  // namespace

// Control characters go first, then outer blanks, and only then is the length counted, so the
// limits apply to the text as stored. A blank note counts 0 and is refused, as is one of 1001
// characters.
StoreResult<std::int64_t> Store::insert_note(std::string_view text) {
    const std::string kept = store_text::without_controls(text);
    // `body` is a view into `kept`, which therefore has to live until the insert is done.
    const auto body = store_text::trim(kept);
    const auto chars = store_text::char_count(body);
    if (chars < 1 || chars > kNoteChars) {
        const BiText pattern{"La nota deve avere da 1 a {} caratteri.", "The note must be 1 to {} characters long."};
        return std::unexpected(StoreError::message(fill(pattern.pick(), {"1000"})));
    }
    auto db = lock();
    auto r = sqlite::execute(db.connection(), "INSERT INTO notes(text) VALUES (?1)", body);
    if (!r) return std::unexpected(r.error());
    // Read under the lock taken for the insert, since another insert on this connection would
    // replace the value.
    return db->last_insert_rowid();
}

StoreResult<std::vector<Note>> Store::recent_notes(std::uint32_t limit) {
    // A limit of 0 becomes 1, and 501 becomes 500.
    const std::int64_t n = std::clamp<std::uint32_t>(limit, 1, 500);
    std::vector<Note> notes;
    auto db = lock();
    auto walked = sqlite::query_rows(
        db.connection(), "SELECT id, text, created_at FROM notes ORDER BY created_at DESC, id DESC LIMIT ?1",
        [&](sqlite::Row row) -> StoreResult<void> {
            Note note{row.i64(0), row.text(1), row.text(2)};
            if (auto ok = row.check(); !ok) return ok;
            notes.push_back(std::move(note));
            return {};
        },
        n);
    if (!walked) return std::unexpected(walked.error());
    return notes;
}

StoreResult<bool> Store::delete_note_row(std::int64_t id) {
    StoreResult<bool> deleted = [&] {
        auto db = lock();
        return delete_and_reindex(db.connection(), id);
    }();
    // An unknown id or a failed deletion goes straight to the return. A failed checkpoint doesn't
    // alter the result either, as the deletion is committed by then.
    if (deleted && *deleted) {
        // Taken after the deletion's lock was released, under a lock of its own.
        if (auto c = checkpoint_store(); !c) {
            log::get("norvik_lib::store")->warn("checkpoint dopo la cancellazione di una nota: {}", c.error().display());
        }
    }
    return deleted;
}

}  // namespace norvik
