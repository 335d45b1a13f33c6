#include "store/search_sql.h"

#include <utility>

#include <fmt/format.h>

#include "store/store.h"

namespace norvik::search_sql {
namespace {

// Each set of duplicated files counts once, through its newest copy with an
// amount; the copies of a file sit side by side in documents_amounts.
#define NORVIK_DUPLICATE_FILTER                                                                                 \
    "NOT EXISTS (SELECT 1 FROM documents d2 INDEXED BY documents_amounts WHERE d2.sha256 = d.sha256 "         \
    "AND d2.removed_at IS NULL AND d2.amount_cents > 0 AND d2.id > d.id)"

}  // namespace

std::string DateFilter::conditions() const {
    std::string sql;
    if (from) sql += " AND d.doc_date >= :from AND d.doc_date < :to";
    if (year) sql += " AND strftime('%Y', d.doc_date) = :year";
    if (month) sql += " AND strftime('%m', d.doc_date) = :month";
    return sql;
}

sqlite::Result<void> DateFilter::bind(sqlite::Statement& stmt) const {
    for (const auto& [name, value] : {std::pair{":year", &year}, std::pair{":month", &month},
                                      std::pair{":from", &from}, std::pair{":to", &to}}) {
        if (auto r = stmt.bind_named(name, *value); !r) return r;
    }
    return {};
}

DateFilter date_filter(std::optional<std::int32_t> year, std::optional<std::uint32_t> month) {
    DateFilter f;
    if (year) f.year = fmt::format("{:04}", *year);
    if (month && *month >= 1 && *month <= 12) f.month = fmt::format("{:02}", *month);
    // The engine writes years outside 0..9999 otherwise ("-005"): no range then.
    if (year && *year >= 0 && *year <= 9999) {
        const std::string prefix = f.month ? fmt::format("{}-{}", *f.year, *f.month) : *f.year;
        f.from = prefix + "-";
        f.to = prefix + ".";  // the character after '-'
    }
    return f;
}

std::string text_search(const DateFilter& filter) {
    return fmt::format(
        "{} FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid "
        "JOIN operations o ON o.id = d.operation_id WHERE documents_fts MATCH :query AND d.removed_at IS NULL{} "
        "ORDER BY bm25(documents_fts, 2.0, 3.0, 3.0, 1.0, 2.0, 3.0), d.doc_date DESC, d.id DESC LIMIT :limit",
        kDocColumns, filter.conditions());
}

std::string dated_list(const DateFilter& filter) {
    // Newest first along the date index: a year or month is one range read
    // backwards, a month of any year stops at its fifth match.
    return fmt::format(
        "{} FROM documents d INDEXED BY documents_dated JOIN operations o ON o.id = d.operation_id "
        "WHERE d.removed_at IS NULL{} ORDER BY d.doc_date DESC, d.id DESC LIMIT :limit",
        kDocColumns, filter.conditions());
}

std::string spending(bool with_query, const DateFilter& filter) {
    // Every index named here holds the columns the statement reads: words
    // look their matches up by id, a year or month reads its range of dates,
    // and everything else walks the amounts file by file, where the test for
    // a newer copy finds its answer next to the entry at hand.
    const char* index = with_query ? "documents_amount_ids" : filter.from ? "documents_dated" : "documents_amounts";
    return fmt::format(
        "SELECT d.id, d.amount_cents FROM documents d INDEXED BY {} WHERE d.removed_at IS NULL "
        "AND d.amount_cents > 0 AND " NORVIK_DUPLICATE_FILTER "{}{} ORDER BY d.doc_date DESC, d.id DESC",
        index, with_query ? " AND d.id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH :query)" : "",
        filter.conditions());
}

const char* const kAmountTotals =
    "SELECT COALESCE(substr(d.doc_date, 1, 4), '') AS y, MAX(trim(COALESCE(d.sender, ''))), "
    "SUM(d.amount_cents) AS total, COUNT(*) FROM documents d INDEXED BY documents_amounts "
    "WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND " NORVIK_DUPLICATE_FILTER
    " GROUP BY y, lower(trim(COALESCE(d.sender, ''))) ORDER BY y DESC, total DESC LIMIT ?1";

#undef NORVIK_DUPLICATE_FILTER

}  // namespace norvik::search_sql
