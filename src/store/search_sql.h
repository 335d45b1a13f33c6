#pragma once
// The statements of the archive search and the spending reads, built from the
// parts a call needs. Those that read by date or amount name the index they
// are written for: the query indexes (schema.cpp) exist in every open
// archive, the engine's choice among them is not always the fast one, and a
// statement that names a missing index fails instead of silently reading the
// whole table. A full-text search leaves the plan to the engine: the words
// drive it.
#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite_db.h"

namespace norvik::search_sql {

// A year and month filter as the statements bind them (":year", ":month",
// ":from", ":to").
struct DateFilter {
    std::optional<std::string> year;   // four digits, zero-padded
    std::optional<std::string> month;  // two digits, only for 1..12
    // Stored dates are "%Y-%m-%d": the dates of a year, or of a month of a
    // year, share a prefix and so form one range of a date index. The
    // engine's own reading of the date still decides, so text that only looks
    // like a date of that year ("2024-3-31") stays out.
    std::optional<std::string> from, to;

    bool empty() const { return !year && !month; }
    // " AND ..." conditions on documents d, or nothing.
    std::string conditions() const;
    sqlite::Result<void> bind(sqlite::Statement& stmt) const;
};

// The year is bound as four digits (0987), the month as two when in 1..12;
// a month outside that range filters nothing.
DateFilter date_filter(std::optional<std::int32_t> year, std::optional<std::uint32_t> month);

// Live documents matching ":query", best first, at most ":limit".
std::string text_search(const DateFilter& filter);
// The newest live documents of the year or month, at most ":limit".
std::string dated_list(const DateFilter& filter);
// (id, amount) of every live document with an amount that is the newest such
// copy of its file and matches the filter (and ":query" when `with_query`),
// newest document date first.
std::string spending(bool with_query, const DateFilter& filter);
// The spending list by year and sender, at most ?1 rows.
extern const char* const kAmountTotals;

}  // namespace norvik::search_sql
