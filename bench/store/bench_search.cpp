// Full-text search, the newest documents of a year or month, and the SHA-256
// duplicate lookup: the Store's call against the same answer from bare SQLite,
// and a text search against the full-text engine alone.
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "bench_archive.h"
#include "bench_cases.h"
#include "bench_timing.h"

namespace norvik::bench {
namespace {

// The filters as first written: the engine's reading of the date, which no
// index can serve.
constexpr const char* kDateFunctionFilter =
    "AND (?2 IS NULL OR strftime('%Y', d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3)";

std::string text_search_sql(const std::string& date_filter) {
    return fmt::format(
        "{} FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid JOIN operations o ON o.id = "
        "d.operation_id WHERE documents_fts MATCH ?1 AND d.removed_at IS NULL {} ORDER BY bm25(documents_fts, 2.0, "
        "3.0, 3.0, 1.0, 2.0, 3.0), d.doc_date DESC, d.id DESC LIMIT ?4",
        kDocColumns, date_filter);
}

std::string dated_list_sql(const std::string& date_filter) {
    return fmt::format(
        "{} FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.removed_at IS NULL AND ?1 IS NULL {} "
        "ORDER BY d.doc_date DESC, d.id DESC LIMIT ?4",
        kDocColumns, date_filter);
}

const std::string kSearchNotes =
    "SELECT n.id, n.text, n.created_at FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts), n.created_at DESC, n.id DESC LIMIT ?2";

struct SearchCase {
    const char* name;
    const char* query;  // empty: the newest documents of the year or month
    std::optional<int> year;
    std::optional<unsigned> month;
};
const SearchCase kSearches[] = {
    {"common_prefix", R"("fattur"*)", std::nullopt, std::nullopt},
    {"selective", R"("mittente42")", std::nullopt, std::nullopt},
    {"two_words", R"("bollett"* AND "luce")", std::nullopt, std::nullopt},
    {"two_words_in_year", R"("bollett"* AND "luce")", 2024, std::nullopt},
    {"year_only", "", 2024, std::nullopt},
    {"year_and_month", "", 2024, 3},
    {"month_only", "", std::nullopt, 3},
};

// A range on the stored date text for a year (?5 <= date < ?6), the date
// functions still deciding; only the conditions the case needs.
std::string date_range_filter(const SearchCase& c) {
    std::string sql;
    if (c.year) sql += "AND d.doc_date >= ?5 AND d.doc_date < ?6 AND strftime('%Y', d.doc_date) = ?2 ";
    if (c.month) sql += "AND strftime('%m', d.doc_date) = ?3 ";
    return sql;
}

// The bare statements of one search, with the given date filter.
Call bare_search(Bare& bare, const SearchCase& c, const std::string& date_filter) {
    const bool text = *c.query != '\0';
    const std::string docs_sql = text ? text_search_sql(date_filter) : dated_list_sql(date_filter);
    const std::string year = c.year ? fmt::format("{:04}", *c.year) : std::string();
    const std::string month = c.month ? fmt::format("{:02}", *c.month) : std::string();
    const std::string prefix = c.month ? year + "-" + month : year;
    return [&bare, docs_sql, year, month, prefix, query = std::string(c.query), text] {
        Answer found;
        auto* docs = bare.stmt(docs_sql);
        bind_text_or_null(docs, 1, query);
        bind_text_or_null(docs, 2, year);
        bind_text_or_null(docs, 3, month);
        sqlite3_bind_int64(docs, 4, 5);
        if (!year.empty()) {
            // Unused indexes are refused by the engine and change nothing.
            bind_text_or_null(docs, 5, prefix + "-");
            bind_text_or_null(docs, 6, prefix + ".");
        }
        read_rows(docs, found.ids);
        if (!text) return found;
        found.ids.push_back(-1);  // the notes follow
        auto* notes = bare.stmt(kSearchNotes);
        bind_text_or_null(notes, 1, query);
        sqlite3_bind_int64(notes, 2, 3);
        read_rows(notes, found.ids);
        return found;
    };
}

// The full-text engine alone: the matches of the documents' and the notes'
// indexes ranked as the search ranks them, no join, no filter, rowids only.
// What the engine costs, under any statement that finds the same documents.
Call fts5_alone(Bare& bare, const SearchCase& c) {
    return [&bare, query = std::string(c.query)] {
        Answer found;
        auto* docs = bare.stmt(
            "SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?1 "
            "ORDER BY bm25(documents_fts, 2.0, 3.0, 3.0, 1.0, 2.0, 3.0) LIMIT 5");
        bind_text_or_null(docs, 1, query);
        read_rows(docs, found.ids);
        found.ids.push_back(-1);
        auto* notes = bare.stmt("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY bm25(notes_fts) LIMIT 3");
        bind_text_or_null(notes, 1, query);
        read_rows(notes, found.ids);
        return found;
    };
}

void BM_search(benchmark::State& state, SearchCase c) {
    auto& a = archive(static_cast<int>(state.range(0)));
    Bare bare(a.file);
    const auto month = c.month ? std::optional<std::uint32_t>(*c.month) : std::nullopt;
    side_by_side(
        state, fmt::format("search {}", c.name),
        [&] {
            Answer found;
            auto hits = a.store->search_archive(c.query, c.year, month, "host\\ada");
            if (!hits) throw std::runtime_error(hits.error().display());
            for (const auto& d : hits->documents) found.ids.push_back(d.id);
            if (*c.query == '\0') return found;
            found.ids.push_back(-1);
            for (const auto& n : hits->notes) found.ids.push_back(n.id);
            return found;
        },
        {{"date_function", bare_search(bare, c, kDateFunctionFilter)},
         {"date_range", bare_search(bare, c, date_range_filter(c))}},
        *c.query == '\0' ? std::vector<BareCandidate>{} : std::vector<BareCandidate>{{"fts5_alone", fts5_alone(bare, c)}});
}

// Digests of archived files (a duplicate is found) or of new files (none is).
std::vector<std::string> lookup_digests(const Archive& a, bool archived) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 4096; ++i) {
        out.push_back(archived ? a.digests[(i * 7919) % a.digests.size()] : fmt::format("{:064x}", i));
    }
    return out;
}

const std::string kBySha = fmt::format(
    "{}, o.created_at FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.sha256 = ?1 AND "
    "d.removed_at IS NULL ORDER BY d.id DESC LIMIT 20",
    kDocColumns);

void BM_sha256(benchmark::State& state, bool archived) {
    auto& a = archive(static_cast<int>(state.range(0)));
    Bare bare(a.file);
    const auto digests = lookup_digests(a, archived);
    std::size_t i = 0, j = 0;
    side_by_side(
        state, fmt::format("sha256 {}", archived ? "archived" : "new"),
        [&] {
            Answer found;
            auto copies = a.store->documents_by_sha256(digests[i++ % digests.size()], "host\\ada");
            if (!copies) throw std::runtime_error(copies.error().display());
            for (const auto& copy : *copies) found.ids.push_back(copy.document.id);
            return found;
        },
        {{"by_sha",
          [&] {
              Answer found;
              const auto& digest = digests[j++ % digests.size()];
              auto* s = bare.stmt(kBySha);
              sqlite3_bind_text(s, 1, digest.data(), static_cast<int>(digest.size()), SQLITE_STATIC);
              read_rows(s, found.ids);
              return found;
          }}});
}

}  // namespace

void register_search_cases(std::span<const int> sizes) {
    for (const auto& c : kSearches) {
        for (int size : sizes) {
            benchmark::RegisterBenchmark(fmt::format("search/{}", c.name).c_str(), BM_search, c)
                ->Arg(size)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(300);
        }
    }
    for (bool archived : {true, false}) {
        for (int size : sizes) {
            benchmark::RegisterBenchmark(archived ? "sha256/archived" : "sha256/new", BM_sha256, archived)
                ->Arg(size)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(2000);
        }
    }
}

}  // namespace norvik::bench
