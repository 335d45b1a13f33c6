// Full-text search of the archive and the spending totals.
#include <algorithm>
#include <limits>
#include <utility>

#include "store/document_rows.h"
#include "store/fts_query.h"
#include "store/search_sql.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

constexpr std::int64_t kDocumentHits = 5;
// Counted apart from the documents, so many matching documents can't push the notes out: a search
// gives at most 5 + 3 hits.
constexpr std::int64_t kNoteHits = 3;

// The query as the engine will see it, or the refusal of a text that is not
// made of quoted terms.
StoreResult<std::string_view> checked_query(std::string_view query) {
    // The result is a view into the caller's text and is valid only as long as that text is. A
    // blank query passes as an empty view, which the callers take as no text condition.
    const auto t = store_text::trim(query);
    // MATCH reads its text as a query language, where a stray quote or an operator word has a
    // meaning of its own. Only quoted terms are let through.
    if (!t.empty() && !is_quoted_term_query(t)) return std::unexpected(invalid_search());
    return t;
}

// Prepares `sql` (through the cache), binds the named values it uses and
// calls `on_row` for every row.
template <class OnRow>
sqlite::Result<void> run_filtered(sqlite::Connection& conn, const std::string& sql,
                                  const search_sql::DateFilter& filter,
                                  std::optional<std::string_view> query, std::optional<std::int64_t> limit,
                                  OnRow&& on_row) {
    auto stmt = conn.cached(sql);
    if (!stmt) return std::unexpected(stmt.error());
    // The values are bound on every run, nullopt included, because a statement from the cache may
    // still carry those of an earlier run.
    if (auto b = filter.bind(**stmt); !b) return b;
    if (auto b = (*stmt)->bind_named(":query", query); !b) return b;
    if (auto b = (*stmt)->bind_named(":limit", limit); !b) return b;
    return sqlite::for_each_row(**stmt, std::forward<OnRow>(on_row));
}

}  // namespace

// With a text, searches documents within the given year and month, and also the notes, to which
// year and month don't apply. Without a text, a year or month gives the documents of that period
// and no notes. With none of the three, the result is empty and the database isn't touched.
StoreResult<ArchiveHits> Store::search_archive(std::string_view query, std::optional<std::int32_t> year,
                                               std::optional<std::uint32_t> month,
                                               std::optional<std::string_view> current_machine) {
    const auto t = checked_query(query);
    if (!t) return std::unexpected(t.error());
    const auto filter = search_sql::date_filter(year, month);
    ArchiveHits hits;
    // Serves both document queries, so text_search and dated_list have to return the columns
    // document_from_row reads, in the same order.
    const auto add_document = [&](sqlite::Row row) -> StoreResult<void> {
        auto doc = document_from_row(row, current_machine);
        if (!doc) return std::unexpected(doc.error());
        hits.documents.push_back(std::move(*doc));
        return {};
    };

    if (!t->empty()) {
        // The lock ends with this block, and the note search takes it anew. A write can come
        // between the two, so the documents and notes of one result may reflect different moments.
        auto db = lock();
        auto r = run_filtered(db.connection(), search_sql::text_search(filter), filter, *t, kDocumentHits,
                              add_document);
        if (!r) return std::unexpected(map_search_error(r.error()));
    } else if (year || month) {
        auto db = lock();
        auto r = run_filtered(db.connection(), search_sql::dated_list(filter), filter, std::nullopt, kDocumentHits,
                              add_document);
        if (!r) return std::unexpected(map_search_error(r.error()));
    }

    if (!t->empty()) {
        auto db = lock();
        // bm25 gives better matches a lower number, so ascending order puts the best first. Equal
        // ranks go to the newer note, then to the higher id.
        auto r = sqlite::query_rows(
            db.connection(),
            "SELECT n.id, n.text, n.created_at FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid "
            "WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts), n.created_at DESC, n.id DESC LIMIT ?2",
            [&](sqlite::Row row) -> StoreResult<void> {
                Note note{row.i64(0), row.text(1), row.text(2)};
                if (auto ok = row.check(); !ok) return ok;
                hits.notes.push_back(std::move(note));
                return {};
            },
            *t, kNoteHits);
        if (!r) return std::unexpected(map_search_error(r.error()));
    }
    return hits;
}

// Returns the total in cents together with the ids of the documents behind it, both taken from the
// same rows, so they can't disagree.
StoreResult<AmountSum> Store::sum_amounts(std::optional<std::string_view> query, std::optional<std::int32_t> year,
                                          std::optional<std::uint32_t> month) {
    std::optional<std::string_view> match;
    if (query) {
        const auto t = checked_query(*query);
        if (!t) return std::unexpected(t.error());
        // A blank query is treated like a missing one: the sum then covers everything in the
        // period instead of nothing.
        if (!t->empty()) match = *t;
    }
    const auto filter = search_sql::date_filter(year, month);
    // One pass gives the ids in order and the total with them.
    const auto sql = search_sql::spending(match.has_value(), filter);
    AmountSum sum;
    bool overflow = false;
    auto db = lock();
    auto r = run_filtered(db.connection(), sql, filter, match, std::nullopt, [&](sqlite::Row row) -> StoreResult<void> {
        sum.document_ids.push_back(row.i64(0));
        // Adds the cents with a check, as signed overflow would be undefined in a plain addition.
        // Amounts of 1250 and 399 give 1649. Once the flag is set, the short circuit stops further
        // additions, and the whole sum is dropped after the walk.
        overflow = overflow || __builtin_add_overflow(sum.total_cents, row.i64(1), &sum.total_cents);
        return row.check();
    });
    if (!r) return std::unexpected(map_search_error(r.error()));
    // As the engine's own SUM() reports it.
    if (overflow) return std::unexpected(StoreError::sqlite(SQLITE_ERROR, "integer overflow"));
    sum.count = static_cast<std::int64_t>(sum.document_ids.size());
    return sum;
}

StoreResult<std::vector<AmountTotal>> Store::amount_totals(std::uint32_t limit) {
    // A limit of 0 becomes 1, and one of 5000 becomes 200.
    const std::int64_t n = std::clamp<std::uint32_t>(limit, 1, 200);
    std::vector<AmountTotal> totals;
    auto db = lock();
    auto r = sqlite::query_rows(
        db.connection(), search_sql::kAmountTotals,
        [&](sqlite::Row row) -> StoreResult<void> {
            AmountTotal t;
            t.year = row.text(0);
            t.sender = row.text(1);
            t.total_cents = row.i64(2);
            const auto count = row.i64(3);
            if (auto ok = row.check(); !ok) return ok;
            // Clamped before the narrowing cast, which would turn a count of 4294967296 into 0.
            t.count = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
            totals.push_back(std::move(t));
            return {};
        },
        n);
    // No search text is involved here, so the error goes out as it is, without map_search_error.
    if (!r) return std::unexpected(r.error());
    return totals;
}

}  // namespace norvik
