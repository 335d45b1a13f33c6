// The history list of tidy-ups and clearing it.
#include <algorithm>
#include <limits>

#include "core/log.h"
#include "store/query_helpers.h"
#include "store/store.h"

namespace norvik {

// Lists operations newest first, undone ones included. The file count takes in removed documents
// too: a tidy-up of 5 files with 2 undone still shows 5, whereas last_operation_summary would say
// 3.
StoreResult<std::vector<OperationHistoryRow>> Store::recent_operations(std::uint32_t limit,
                                                                       std::string_view current_machine) {
    // A limit of 0 becomes 1, and 1000 becomes 200.
    const std::int64_t n = std::clamp<std::uint32_t>(limit, 1, 200);
    std::vector<OperationHistoryRow> rows;
    auto db = lock();
    auto walked = sqlite::query_rows(
        db.connection(),
        "SELECT o.id, o.created_at, o.kind, o.category, o.dest_dir, o.on_stick, o.machine, o.undone_at IS NOT NULL, "
        "(SELECT count(*) FROM documents d WHERE d.operation_id = o.id) FROM operations o ORDER BY o.id DESC LIMIT ?1",
        [&](sqlite::Row row) -> StoreResult<void> {
            OperationHistoryRow h;
            h.id = row.i64(0);
            h.created_at = row.text(1);
            h.kind = operation_kind_from_key(row.text(2));
            h.category = category_from_key(row.text(3));
            const auto dest_dir = row.text(4);
            const bool on_stick = row.flag(5);
            const auto machine = row.text(6);
            h.undone = row.flag(7);
            const auto files = row.i64(8);
            if (auto ok = row.check(); !ok) return ok;
            h.dest_dir = from_stored_path(dest_dir, on_stick);
            h.files = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(files, 0, std::numeric_limits<std::uint32_t>::max()));
            // A copy onto the portable drive belongs to every computer that drive visits.
            h.other_machine = machine != current_machine && (!on_stick || h.kind == OperationKind::move);
            rows.push_back(std::move(h));
            return {};
        },
        n);
    if (!walked) return std::unexpected(walked.error());
    return rows;
}

// Empties documents and operations and rebuilds the search index in one transaction, so a failed
// step leaves the history as it was.
StoreResult<void> Store::clear_history_rows() {
    // The lambda's scope ends the transaction and releases the lock before checkpoint_store is
    // called below.
    auto cleared = [&]() -> StoreResult<void> {
        auto db = lock();
        auto tx = sqlite::WriteTransaction::begin(db.connection());
        if (!tx) return std::unexpected(tx.error());
        // Documents first: their delete trigger takes them out of the index.
        for (const char* sql : {"DELETE FROM documents", "DELETE FROM operations",
                                "INSERT INTO documents_fts(documents_fts) VALUES ('rebuild')"}) {
            if (auto r = sqlite::execute(db.connection(), sql); !r) return std::unexpected(r.error());
        }
        return tx->commit();
    }();
    if (!cleared) return cleared;
    // The deletion is already committed at this point, so a failed checkpoint is logged and the
    // call still succeeds; returning the error would suggest that the history is still there.
    if (auto c = checkpoint_store(); !c) {
        log::get("norvik_lib::store")->warn("checkpoint dopo la pulizia dello storico: {}", c.error().display());
    }
    return {};
}

}  // namespace norvik
