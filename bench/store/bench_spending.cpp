// Spending totals (`sum_amounts`) and the spending list (`amount_totals`):
// the Store's call against bare statements that give the same answer.
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "bench_archive.h"
#include "bench_cases.h"
#include "bench_timing.h"
#include "store/search_sql.h"

namespace norvik::bench {
namespace {

// Keeps only the copy with the highest id among those of one file that are not removed and have an
// amount. With ids 4 and 9 of the same digest only 9 counts; once 9 is removed, 4 counts again.
// The inner conditions repeat the outer ones so that a row which cannot count itself never hides
// one that can.
constexpr const char* kDuplicateFilter =
    "NOT EXISTS (SELECT 1 FROM documents d2 WHERE d2.sha256 = d.sha256 AND d2.removed_at IS NULL "
    "AND d2.amount_cents > 0 AND d2.id > d.id)";

// One set of filters; an absent year or month means no such condition.
struct SpendingCase {
    const char* name;
    const char* query;  // empty: no full-text condition
    std::optional<int> year;
    std::optional<unsigned> month;
};
const SpendingCase kSpendings[] = {
    {"all", "", std::nullopt, std::nullopt},
    {"year", "", 2024, std::nullopt},
    {"year_and_month", "", 2024, 3},
    {"common_word", R"("luce"*)", std::nullopt, std::nullopt},
    {"selective", R"("mittente42")", std::nullopt, std::nullopt},
    {"word_in_year", R"("luce"*)", 2024, std::nullopt},
};

// The two statements as first written: the total, then the ids, each with
// every optional condition spelled as "?n IS NULL OR ...".
std::string spending_filter_tail() {
    // Both statements of the pair end in this text, so the total and the ids cover the same rows.
    // A parameter bound to NULL makes its condition true for every row.
    return fmt::format(
        "FROM documents d WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND {} AND (?1 IS NULL OR d.id IN "
        "(SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1)) AND (?2 IS NULL OR strftime('%Y', "
        "d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3)",
        kDuplicateFilter);
}

// Only the conditions the case needs, the year as a range on the date text.
std::string case_conditions(const SpendingCase& c, const char* date_column, const char* id_column) {
    // Each piece starts with AND, so the caller must already have a condition in its WHERE. The
    // column names are passed in because group_by_sha_sql filters outside a subquery that renames
    // them.
    std::string sql;
    if (*c.query) {
        sql += fmt::format(" AND {} IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1)", id_column);
    }
    if (c.year) {
        // The range lets an index on the date text help, and strftime still decides: a text such
        // as "2024-xx" lies within the range, but strftime gives NULL for it and the row drops
        // out.
        sql += fmt::format(" AND {0} >= ?5 AND {0} < ?6 AND strftime('%Y', {0}) = ?2", date_column);
    }
    if (c.month) sql += fmt::format(" AND strftime('%m', {}) = ?3", date_column);
    return sql;
}

// Our own statement run bare: one pass giving the ids in order with their
// amounts, the loop summing.
std::string one_pass_sql(const SpendingCase& c) {
    // Only whether there is a query is passed on here; its text is bound later through Binding.
    return search_sql::spending(*c.query != '\0', search_sql::date_filter(c.year, c.month));
}

// The newest copy of each file first (SQLite gives the other columns of the
// row that holds MAX(id)), then the filters.
std::string group_by_sha_sql(const SpendingCase& c) {
    // The newest copy is chosen before the year is looked at, as the duplicate filter does too. If
    // copy 4 is dated 2024 and copy 9 of the same file 2025, a search for 2024 counts neither.
    // Filtering inside the subquery would wrongly bring copy 4 back. The "WHERE 1" gives the
    // appended AND pieces something to follow.
    return fmt::format(
        "SELECT id, a FROM (SELECT MAX(id) AS id, amount_cents AS a, doc_date AS dd FROM documents "
        "WHERE removed_at IS NULL AND amount_cents > 0 GROUP BY sha256) WHERE 1{} ORDER BY dd DESC, id DESC",
        case_conditions(c, "dd", "id"));
}

// The parameter values of one case as text; an empty string stands for a value the case does not
// have, and is bound as NULL. The object must outlive the calls that refer to it.
struct Binding {
    std::string query, year, month, from, to;

    explicit Binding(const SpendingCase& c) : query(c.query) {
        if (c.year) year = fmt::format("{:04}", *c.year);
        if (c.month) month = fmt::format("{:02}", *c.month);
        // For 2024 and month 3 the bounds are "2024-03-" and "2024-03."; for the year alone
        // "2024-" and "2024.". The full stop is the character right after the hyphen, so the range
        // holds exactly the texts that begin with the lower bound.
        const auto prefix = c.month ? year + "-" + month : year;
        if (c.year) {
            from = prefix + "-";
            to = prefix + ".";
        }
    }
    // By name in our statements, by number in the others; a value the
    // statement does not take is left out.
    void bind(sqlite3_stmt* s) const {
        // SQLite reports a numbered parameter as "?1" and a named one with its colon, so the first
        // character tells the two styles apart. A statement without parameters gives null and is
        // treated as numbered, with nothing to bind.
        const char* first = sqlite3_bind_parameter_name(s, 1);
        const bool named = first != nullptr && first[0] == ':';
        // Numbers 1, 2, 3, 5 and 6 have to match those in the SQL texts above; 4 is not used
        // there.
        for (const auto& [number, name, value] :
             {std::tuple{1, ":query", &query}, std::tuple{2, ":year", &year}, std::tuple{3, ":month", &month},
              std::tuple{5, ":from", &from}, std::tuple{6, ":to", &to}}) {
            const int index = named ? sqlite3_bind_parameter_index(s, name) : number;
            // An unknown name gives index 0. For numbered statements the count is the highest
            // number used, so the filter pair, which stops at ?3, skips both bounds.
            if (index > 0 && index <= sqlite3_bind_parameter_count(s)) bind_text_or_null(s, index, *value);
        }
    }
};

// Steps through (id, amount) rows keeping the ids and the total.
Answer sum_rows(sqlite3_stmt* s) {
    // Expects the id in column 0 and the amount in column 1. No rows leave the ids empty and the
    // total at 0.
    Answer found;
    while (sqlite3_step(s) == SQLITE_ROW) {
        found.ids.push_back(sqlite3_column_int64(s, 0));
        found.total += sqlite3_column_int64(s, 1);
    }
    return found;
}

// Times the Store's sum against three bare ways to the same answer: a total and an id list fetched
// separately, the one-pass statement, and grouping by digest.
void BM_sum(benchmark::State& state, SpendingCase c) {
    auto& a = archive(static_cast<int>(state.range(0)));
    Bare bare(a.file);
    const Binding values(c);
    // SUM over no rows is NULL, which COALESCE turns into 0.
    const std::string totals_sql = "SELECT COALESCE(SUM(d.amount_cents), 0), COUNT(*) " + spending_filter_tail();
    const std::string ids_sql = "SELECT d.id " + spending_filter_tail() + " ORDER BY d.doc_date DESC, d.id DESC";
    const auto one_statement = [&](const std::string& sql) -> Call {
        // The connection and the values are held by reference, so these calls must not outlive
        // this function. The SQL is copied because the argument is a temporary.
        return [&bare, &values, sql] {
            auto* s = bare.stmt(sql);
            values.bind(s);
            return sum_rows(s);
        };
    };
    // An empty query is handed to the Store as no query at all, matching the NULL bound on the
    // bare side.
    const auto query = *c.query ? std::optional<std::string_view>(c.query) : std::nullopt;
    const auto month = c.month ? std::optional<std::uint32_t>(*c.month) : std::nullopt;
    side_by_side(
        state, fmt::format("sum_amounts {}", c.name),
        [&] {
            auto sum = a.store->sum_amounts(query, c.year, month);
            if (!sum) throw std::runtime_error(sum.error().display());
            return Answer{sum->document_ids, sum->total_cents};
        },
        {{"filter_pair",
          [&] {
              Answer found;
              auto* totals = bare.stmt(totals_sql);
              values.bind(totals);
              if (sqlite3_step(totals) == SQLITE_ROW) found.total = sqlite3_column_int64(totals, 0);
              auto* all = bare.stmt(ids_sql);
              values.bind(all);
              read_rows(all, found.ids);
              return found;
          }},
         {"same_sql", one_statement(one_pass_sql(c))},
         {"group_by_sha", one_statement(group_by_sha_sql(c))}});
}

// Senders are grouped without regard to case or outer spaces: "Banca" and "banca " make one row,
// shown as "banca", the greater of the two once trimmed. Documents without a date fall under the
// empty year, which sorts last.
const std::string kTotalsWithDuplicateFilter = fmt::format(
    "SELECT COALESCE(substr(d.doc_date, 1, 4), '') AS y, MAX(trim(COALESCE(d.sender, ''))), SUM(d.amount_cents) AS "
    "total, COUNT(*) FROM documents d WHERE d.removed_at IS NULL AND d.amount_cents > 0 AND {} GROUP BY y, "
    "lower(trim(COALESCE(d.sender, ''))) ORDER BY y DESC, total DESC LIMIT ?1",
    kDuplicateFilter);
// Nothing reads the inner MAX(id), yet it must stay: it makes SQLite take the amount, date and
// sender from the newest copy's row. Without it they could come from any copy of the file.
const std::string kTotalsGroupBySha =
    "SELECT COALESCE(substr(dd, 1, 4), '') AS y, MAX(trim(COALESCE(sender, ''))), SUM(a) AS total, COUNT(*) FROM "
    "(SELECT MAX(id), amount_cents AS a, doc_date AS dd, sender FROM documents WHERE removed_at IS NULL AND "
    "amount_cents > 0 GROUP BY sha256) GROUP BY y, lower(trim(COALESCE(sender, ''))) ORDER BY y DESC, total DESC "
    "LIMIT ?1";

void BM_totals(benchmark::State& state) {
    auto& a = archive(static_cast<int>(state.range(0)));
    Bare bare(a.file);
    // Rows as (total, count) pairs: year and sender are text.
    const auto rows = [](sqlite3_stmt* s) {
        Answer found;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Total and count alternate in `ids`, in the order the Store's side uses below, so the
            // two answers have the same layout.
            found.ids.push_back(sqlite3_column_int64(s, 2));
            found.ids.push_back(sqlite3_column_int64(s, 3));
            // The texts are fetched although the answer leaves them out, so that the bare side
            // also pays for reading them.
            benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
        }
        return found;
    };
    const auto statement = [&](const std::string& sql) -> Call {
        return [&bare, &rows, sql] {
            auto* s = bare.stmt(sql);
            // The same limit of 200 rows as the Store is asked for below.
            sqlite3_bind_int64(s, 1, 200);
            return rows(s);
        };
    };
    side_by_side(
        state, "amount_totals",
        [&] {
            auto totals = a.store->amount_totals(200);
            if (!totals) throw std::runtime_error(totals.error().display());
            Answer found;
            for (const auto& t : *totals) {
                found.ids.push_back(t.total_cents);
                found.ids.push_back(t.count);
            }
            return found;
        },
        {{"duplicate_filter", statement(kTotalsWithDuplicateFilter)},
         {"group_by_sha", statement(kTotalsGroupBySha)},
         {"same_sql", statement(search_sql::kAmountTotals)}});
}

}  // namespace

// Registers every filter case at each size; with two sizes the six cases make twelve entries, and
// the totals add two more. Nothing is built or timed yet: the size reaches the case as range(0),
// and the archive is built when a case first asks for it.
void register_spending_cases(std::span<const int> sizes) {
    for (const auto& c : kSpendings) {
        for (int size : sizes) {
            benchmark::RegisterBenchmark(fmt::format("sum_amounts/{}", c.name).c_str(), BM_sum, c)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(200);
        }
    }
    // The totals take no filters, so one entry per size is enough.
    for (int size : sizes) {
        benchmark::RegisterBenchmark("amount_totals", BM_totals)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(200);
    }
}

}  // namespace norvik::bench
