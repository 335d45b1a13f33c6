// What became of each file seen in the watched folder.
#include <limits>

#include "store/query_helpers.h"
#include "store/store.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

// SQLite integers are signed 64-bit, so a larger size would turn negative in the cast; it is
// refused instead.
StoreResult<std::int64_t> checked_size(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(StoreError::message(BiText{"Dimensione del file non valida.", "Invalid file size."}));
    }
    return static_cast<std::int64_t>(size);
}

}  // namespace

// True only when path, size and time all match one row. A known path with a new size or time gives
// false, like a path never seen.
StoreResult<bool> Store::watch_seen_unchanged(std::string_view path, std::uint64_t size, std::int64_t mtime) {
    auto checked = checked_size(size);
    if (!checked) return std::unexpected(checked.error());
    auto db = lock();
    // The path goes through valid_utf8 here just as in both writers; otherwise a name with invalid
    // bytes would be stored under one key and looked up under another.
    auto found = sqlite::query_i64(db.connection(),
                                   "SELECT 1 FROM watch_seen WHERE path = ?1 AND size = ?2 AND mtime = ?3",
                                   store_text::valid_utf8(path), *checked, mtime);
    if (!found) return std::unexpected(found.error());
    // The outer result carries a database error, the inner optional the row, so a missing row is
    // an answer and not a failure.
    return found->has_value();
}

StoreResult<void> Store::record_watch_decision(std::string_view path, std::uint64_t size, std::int64_t mtime,
                                               WatchDecision decision) {
    auto checked = checked_size(size);
    if (!checked) return std::unexpected(checked.error());
    auto db = lock();
    // An existing row for the path is overwritten whatever its decision was, and seen_at is set
    // anew even if size and time are the same. This differs from the baseline, which leaves
    // unchanged rows alone.
    auto r = sqlite::execute(
        db.connection(),
        "INSERT INTO watch_seen(path, size, mtime, decision) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, "
        "decision = excluded.decision, seen_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime')",
        store_text::valid_utf8(path), *checked, mtime, watch_decision_key(decision));
    if (!r) return std::unexpected(r.error());
    return {};
}

StoreResult<void> Store::record_watch_baseline(std::span<const WatchedFile> files) {
    auto db = lock();
    // One transaction for the whole list: a bad size or a failed insert returns before commit().
    // Being declared after db, tx is destroyed before it.
    auto tx = sqlite::WriteTransaction::begin(db.connection());
    if (!tx) return std::unexpected(tx.error());
    for (const auto& file : files) {
        auto checked = checked_size(file.size);
        if (!checked) return std::unexpected(checked.error());
        // An unchanged known file keeps its decision and seen_at.
        auto r = sqlite::execute(
            db.connection(),
            "INSERT INTO watch_seen(path, size, mtime, decision) VALUES (?1, ?2, ?3, 'baseline') "
            "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, decision = 'baseline', "
            "seen_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
            "WHERE watch_seen.size <> excluded.size OR watch_seen.mtime <> excluded.mtime",
            store_text::valid_utf8(file.path), *checked, file.mtime);
        if (!r) return std::unexpected(r.error());
    }
    return tx->commit();
}

}  // namespace norvik
