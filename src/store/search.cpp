// Full-text search of the archive and the spending totals.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "store/document_rows.h"
#include "store/fts_query.h"
#include "store/text_rules.h"

namespace norvik {
namespace {

constexpr std::int64_t kDocumentHits = 5;
constexpr std::int64_t kNoteHits = 3;

#define NORVIK_DATE_FILTER \
    "AND (?2 IS NULL OR strftime('%Y', d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3)"
// Each set of duplicated files counts once, through its newest copy with an amount.
#define NORVIK_DUPLICATE_FILTER                                                                               \
    "NOT EXISTS (SELECT 1 FROM documents d2 WHERE d2.sha256 = d.sha256 AND d2.removed_at IS NULL "          \
    "AND d2.amount_cents > 0 AND d2.id > d.id)"
#define NORVIK_AMOUNT_WHERE                                                                                   \
    "FROM documents d WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND " NORVIK_DUPLICATE_FILTER       \
    " AND (?1 IS NULL OR d.id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1)) " NORVIK_DATE_FILTER

struct DateFilter {
    std::optional<std::string> year;
    std::optional<std::string> month;
};

DateFilter date_filter(std::optional<std::int32_t> year, std::optional<std::uint32_t> month) {
    DateFilter f;
    if (year) f.year = fmt::format("{:04}", *year);
    if (month && *month >= 1 && *month <= 12) f.month = fmt::format("{:02}", *month);
    return f;
}

// The query as the engine will see it, or the refusal of a text that is not
// made of quoted terms.
StoreResult<std::string_view> checked_query(std::string_view query) {
    const auto t = store_text::trim(query);
    if (!t.empty() && !is_quoted_term_query(t)) return std::unexpected(invalid_search());
    return t;
}

}  // namespace

StoreResult<ArchiveHits> Store::search_archive(std::string_view query, std::optional<std::int32_t> year,
                                               std::optional<std::uint32_t> month,
                                               std::optional<std::string_view> current_machine) {
    const auto t = checked_query(query);
    if (!t) return std::unexpected(t.error());
    const auto filter = date_filter(year, month);
    ArchiveHits hits;

    if (!t->empty()) {
        static const std::string sql = fmt::format(
            "{} FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid "
            "JOIN operations o ON o.id = d.operation_id WHERE documents_fts MATCH ?1 AND d.removed_at IS NULL "
            NORVIK_DATE_FILTER " ORDER BY bm25(documents_fts, 2.0, 3.0, 3.0, 1.0, 2.0, 3.0), d.doc_date DESC, "
            "d.id DESC LIMIT ?4",
            kDocColumns);
        auto db = lock();
        auto r = append_documents(db.connection(), sql, current_machine, hits.documents, *t, filter.year, filter.month,
                                  kDocumentHits);
        if (!r) return std::unexpected(map_search_error(r.error()));
    } else if (year || month) {
        static const std::string sql = fmt::format(
            "{} FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.removed_at IS NULL "
            "AND ?1 IS NULL " NORVIK_DATE_FILTER " ORDER BY d.doc_date DESC, d.id DESC LIMIT ?4",
            kDocColumns);
        auto db = lock();
        auto r = append_documents(db.connection(), sql, current_machine, hits.documents, sqlite::Null{}, filter.year,
                                  filter.month, kDocumentHits);
        if (!r) return std::unexpected(map_search_error(r.error()));
    }

    if (!t->empty()) {
        auto db = lock();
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

StoreResult<AmountSum> Store::sum_amounts(std::optional<std::string_view> query, std::optional<std::int32_t> year,
                                          std::optional<std::uint32_t> month) {
    std::optional<std::string_view> match;
    if (query) {
        const auto t = checked_query(*query);
        if (!t) return std::unexpected(t.error());
        if (!t->empty()) match = *t;
    }
    const auto filter = date_filter(year, month);
    AmountSum sum;
    auto db = lock();
    auto totals = sqlite::query_rows(
        db.connection(), "SELECT COALESCE(SUM(d.amount_cents), 0), COUNT(*) " NORVIK_AMOUNT_WHERE,
        [&](sqlite::Row row) -> StoreResult<void> {
            sum.total_cents = row.i64(0);
            sum.count = row.i64(1);
            return row.check();
        },
        match, filter.year, filter.month);
    if (!totals) return std::unexpected(map_search_error(totals.error()));
    auto ids = sqlite::query_rows(
        db.connection(), "SELECT d.id " NORVIK_AMOUNT_WHERE " ORDER BY d.doc_date DESC, d.id DESC",
        [&](sqlite::Row row) -> StoreResult<void> {
            sum.document_ids.push_back(row.i64(0));
            return row.check();
        },
        match, filter.year, filter.month);
    if (!ids) return std::unexpected(map_search_error(ids.error()));
    return sum;
}

StoreResult<std::vector<AmountTotal>> Store::amount_totals(std::uint32_t limit) {
    const std::int64_t n = std::clamp<std::uint32_t>(limit, 1, 200);
    std::vector<AmountTotal> totals;
    auto db = lock();
    auto r = sqlite::query_rows(
        db.connection(),
        "SELECT COALESCE(substr(d.doc_date, 1, 4), '') AS y, MAX(trim(COALESCE(d.sender, ''))), "
        "SUM(d.amount_cents) AS total, COUNT(*) FROM documents d WHERE d.removed_at IS NULL AND d.amount_cents > 0 "
        "AND " NORVIK_DUPLICATE_FILTER " GROUP BY y, lower(trim(COALESCE(d.sender, ''))) "
        "ORDER BY y DESC, total DESC LIMIT ?1",
        [&](sqlite::Row row) -> StoreResult<void> {
            AmountTotal t;
            t.year = row.text(0);
            t.sender = row.text(1);
            t.total_cents = row.i64(2);
            const auto count = row.i64(3);
            if (auto ok = row.check(); !ok) return ok;
            t.count = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
            totals.push_back(std::move(t));
            return {};
        },
        n);
    if (!r) return std::unexpected(r.error());
    return totals;
}

#undef NORVIK_DATE_FILTER
#undef NORVIK_DUPLICATE_FILTER
#undef NORVIK_AMOUNT_WHERE

}  // namespace norvik
