// The archive's two hot reads — full-text search and the SHA-256 duplicate
// lookup — timed through the Store and, side by side in the same run, as the
// same SQL statement run bare through SQLite's C API on its own connection.
// Archives of 10,000 and 100,000 documents; p50/p99 per query; a summary of
// our overhead and of the growth from 10k to 100k at the end.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using norvik::Store;

constexpr int kSizes[] = {10'000, 100'000};
constexpr int kDocsPerOperation = 100;

// ---- A realistic archive ----

const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        const char* stems[] = {"bollett", "fattur",  "ricevut", "contratt", "assicuraz", "condomini", "banc",
                               "estratt", "luce",    "gas",     "acqua",    "telefon",   "internet",  "affitt",
                               "scuol",   "iscriz",  "viaggi",  "bigliett", "albergh",   "medic",     "farmac",
                               "visit",   "tass",    "rifiut",  "bollo",    "auto",      "multa",     "stipend",
                               "cedolin", "ferie",   "progett", "riunion",  "verbal",    "offert",    "preventiv"};
        const char* endings[] = {"a", "e", "o", "i", "azione", "ario", "etto", "ella", "one", "ino"};
        std::vector<std::string> out;
        int n = 0;
        for (const char* s : stems) {
            for (const char* e : endings) out.push_back(fmt::format("{}{}", s, e));
        }
        // Rarer words so the index has a long tail.
        for (; out.size() < 5000; ++n) out.push_back(fmt::format("parola{}", n));
        return out;
    }();
    return words;
}

std::string random_hex(std::mt19937_64& rng) {
    return fmt::format("{:016x}{:016x}{:016x}{:016x}", rng(), rng(), rng(), rng());
}

struct Archive {
    fs::path file;
    std::shared_ptr<Store> store;
    std::vector<std::string> digests;  // of archived documents
};

fs::path bench_folder() {
    const char* home = std::getenv("HOME");
    fs::path base = home && *home ? fs::path(home) / ".cache/norvik-bench" : fs::temp_directory_path() / "norvik-bench";
    fs::create_directories(base);
    return base;
}

Archive build_archive(int documents) {
    Archive a;
    a.file = bench_folder() / fmt::format("norvik-{}.db", documents);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(a.file.string() + suffix));
    auto opened = norvik::open_store(a.file);
    if (!opened) throw std::runtime_error(opened.error().display());
    a.store = *opened;

    std::mt19937_64 rng(documents);
    const auto& words = vocabulary();
    // Skewed word choice: a few words are everywhere, most are rare.
    std::discrete_distribution<std::size_t> pick_word = [&] {
        std::vector<double> w(words.size());
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = 1.0 / double(i + 1);
        return std::discrete_distribution<std::size_t>(w.begin(), w.end());
    }();
    std::uniform_int_distribution<int> sender(0, 499), year(2019, 2025), month(1, 12), day(1, 28);
    const char* types[] = {"fattura", "bolletta", "ricevuta", "contratto", "lettera", "estratto conto",
                           "certificato", "biglietto", "verbale", "preventivo"};
    for (int done = 0; done < documents; done += kDocsPerOperation) {
        norvik::NewOperation op;
        op.kind = norvik::OperationKind::copy;
        op.category = norvik::Category::fatture;
        op.dest_dir = "/home/ada/Scrivania/Fatture";
        op.machine = "host\\ada";
        for (int i = 0; i < kDocsPerOperation; ++i) {
            norvik::NewDocument d;
            const auto n = done + i;
            const std::string type = types[rng() % std::size(types)];
            const auto who = fmt::format("mittente{}", sender(rng));
            d.dest_name = fmt::format("{} {} {}.pdf", type, who, n);
            d.source_path = "/home/ada/Scaricati/" + d.dest_name;
            d.sha256 = random_hex(rng);
            d.size = 10'000 + n;
            d.category = norvik::kAllCategories[rng() % 6];
            d.doc_date = fmt::format("{}-{:02}-{:02}", year(rng), month(rng), day(rng));
            d.doc_type = type;
            d.sender = who;
            for (int w = 0; w < 12; ++w) d.summary += words[pick_word(rng)] + " ";
            for (int w = 0; w < 4; ++w) d.keywords += words[pick_word(rng)] + " ";
            d.amount_cents = static_cast<std::int64_t>(rng() % 100'000);
            a.digests.push_back(d.sha256);
            op.documents.push_back(std::move(d));
        }
        auto id = a.store->record_tidy_operation(op, "2019-01-01");
        if (!id) throw std::runtime_error(id.error().display());
    }
    for (int n = 0; n < 300; ++n) {
        std::string text;
        for (int w = 0; w < 10; ++w) text += words[pick_word(rng)] + " ";
        (void)a.store->insert_note(text);
    }
    (void)a.store->checkpoint_store();
    return a;
}

std::map<int, Archive>& built_archives() {
    static std::map<int, Archive> built;
    return built;
}

Archive& archive(int documents) {
    auto& built = built_archives();
    auto it = built.find(documents);
    if (it == built.end()) it = built.emplace(documents, build_archive(documents)).first;
    return it->second;
}

// The archives are large; nothing of them stays behind.
void remove_archives() {
    std::vector<fs::path> files;
    for (const auto& [size, a] : built_archives()) files.push_back(a.file);
    built_archives().clear();  // closes the connections first
    for (const auto& f : files) {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(f.string() + suffix));
    }
}

// ---- The bare side: the same statements on a plain connection ----

class Bare {
public:
    explicit Bare(const fs::path& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db_, "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON", nullptr,
                     nullptr, nullptr);
    }
    ~Bare() {
        for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }
    sqlite3_stmt* stmt(const std::string& sql) {
        auto& s = stmts_[sql];
        if (s == nullptr) sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        sqlite3_reset(s);
        return s;
    }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> stmts_;
};

// Reads every column of every row, as a caller that wants the values must.
int read_rows(sqlite3_stmt* s) {
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++rows;
        for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
            if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
                benchmark::DoNotOptimize(sqlite3_column_bytes(s, c));
            } else {
                benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
            }
        }
    }
    return rows;
}

const std::string kSearchDocs = fmt::format(
    "{} FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid JOIN operations o ON o.id = d.operation_id "
    "WHERE documents_fts MATCH ?1 AND d.removed_at IS NULL AND (?2 IS NULL OR strftime('%Y', d.doc_date) = ?2) "
    "AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3) ORDER BY bm25(documents_fts, 2.0, 3.0, 3.0, 1.0, 2.0, 3.0), "
    "d.doc_date DESC, d.id DESC LIMIT ?4",
    norvik::kDocColumns);
const std::string kYearDocs = fmt::format(
    "{} FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.removed_at IS NULL AND ?1 IS NULL "
    "AND (?2 IS NULL OR strftime('%Y', d.doc_date) = ?2) AND (?3 IS NULL OR strftime('%m', d.doc_date) = ?3) "
    "ORDER BY d.doc_date DESC, d.id DESC LIMIT ?4",
    norvik::kDocColumns);
const std::string kSearchNotes =
    "SELECT n.id, n.text, n.created_at FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid WHERE notes_fts MATCH ?1 "
    "ORDER BY bm25(notes_fts), n.created_at DESC, n.id DESC LIMIT ?2";
const std::string kBySha = fmt::format(
    "{}, o.created_at FROM documents d JOIN operations o ON o.id = d.operation_id WHERE d.sha256 = ?1 AND "
    "d.removed_at IS NULL ORDER BY d.id DESC LIMIT 20",
    norvik::kDocColumns);

// ---- Timing ----

struct Percentiles {
    double p50_us = 0, p99_us = 0;
};

Percentiles percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
    return {at(0.50), at(0.99)};
}

// p50/p99 of both sides, keyed by "<case>/<size>", for the summary.
struct SideBySide {
    Percentiles store, bare;
};
std::map<std::string, SideBySide>& results() {
    static std::map<std::string, SideBySide> r;
    return r;
}

double micros_of(auto&& once) {
    const auto start = std::chrono::steady_clock::now();
    once();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs the Store's call and the bare statement once each, in
// alternating order, so both sides see the same machine load; the reported
// time is the pair's.
template <class StoreOnce, class BareOnce>
void side_by_side(benchmark::State& state, const std::string& key, StoreOnce store_once, BareOnce bare_once) {
    std::vector<double> ours, bare;
    bool store_first = true;
    for (auto _ : state) {
        if (store_first) {
            ours.push_back(micros_of(store_once));
            bare.push_back(micros_of(bare_once));
        } else {
            bare.push_back(micros_of(bare_once));
            ours.push_back(micros_of(store_once));
        }
        store_first = !store_first;
    }
    SideBySide r{percentiles(ours), percentiles(bare)};
    state.counters["store_p50_us"] = r.store.p50_us;
    state.counters["store_p99_us"] = r.store.p99_us;
    state.counters["bare_p50_us"] = r.bare.p50_us;
    state.counters["bare_p99_us"] = r.bare.p99_us;
    results()[key] = r;
}

struct SearchCase {
    const char* name;
    const char* query;  // empty: the newest documents of `year`
    std::optional<int> year;
};
const SearchCase kSearches[] = {
    {"common_prefix", R"("fattur"*)", std::nullopt},
    {"selective", R"("mittente42")", std::nullopt},
    {"two_words", R"("bollett"* AND "luce")", std::nullopt},
    {"year_only", "", 2024},
};

void BM_search(benchmark::State& state, SearchCase c) {
    auto& a = archive(int(state.range(0)));
    Bare bare(a.file);
    side_by_side(
        state, fmt::format("search {}/{}", c.name, state.range(0)),
        [&] {
            auto hits = a.store->search_archive(c.query, c.year, std::nullopt, "host\\ada");
            if (!hits) state.SkipWithError(hits.error().display().c_str());
            benchmark::DoNotOptimize(hits);
        },
        [&] {
            const bool text = *c.query != '\0';
            auto* docs = bare.stmt(text ? kSearchDocs : kYearDocs);
            if (text) {
                sqlite3_bind_text(docs, 1, c.query, -1, SQLITE_STATIC);
            } else {
                sqlite3_bind_null(docs, 1);
            }
            const auto year = c.year ? fmt::format("{:04}", *c.year) : std::string();
            if (c.year) {
                sqlite3_bind_text(docs, 2, year.c_str(), -1, SQLITE_STATIC);
            } else {
                sqlite3_bind_null(docs, 2);
            }
            sqlite3_bind_null(docs, 3);
            sqlite3_bind_int64(docs, 4, 5);
            benchmark::DoNotOptimize(read_rows(docs));
            if (!text) return;
            auto* notes = bare.stmt(kSearchNotes);
            sqlite3_bind_text(notes, 1, c.query, -1, SQLITE_STATIC);
            sqlite3_bind_int64(notes, 2, 3);
            benchmark::DoNotOptimize(read_rows(notes));
        });
}

// Digests of archived files (a duplicate is found) or of new files (none is).
std::vector<std::string> lookup_digests(Archive& a, bool archived) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 4096; ++i) {
        out.push_back(archived ? a.digests[(i * 7919) % a.digests.size()] : fmt::format("{:064x}", i));
    }
    return out;
}

void BM_sha256(benchmark::State& state, bool archived) {
    auto& a = archive(int(state.range(0)));
    Bare bare(a.file);
    const auto digests = lookup_digests(a, archived);
    std::size_t i = 0, j = 0;
    side_by_side(
        state, fmt::format("sha256 {}/{}", archived ? "archived" : "new", state.range(0)),
        [&] {
            auto copies = a.store->documents_by_sha256(digests[i++ % digests.size()], "host\\ada");
            benchmark::DoNotOptimize(copies);
        },
        [&] {
            const auto& digest = digests[j++ % digests.size()];
            auto* s = bare.stmt(kBySha);
            sqlite3_bind_text(s, 1, digest.data(), int(digest.size()), SQLITE_STATIC);
            benchmark::DoNotOptimize(read_rows(s));
        });
}

void register_all() {
    for (const auto& c : kSearches) {
        for (int size : kSizes) {
            benchmark::RegisterBenchmark(fmt::format("search/{}", c.name).c_str(), BM_search, c)
                ->Arg(size)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(3.0);
        }
    }
    for (bool archived : {true, false}) {
        for (int size : kSizes) {
            benchmark::RegisterBenchmark(archived ? "sha256/archived" : "sha256/new", BM_sha256, archived)
                ->Arg(size)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(2.0);
        }
    }
}

void print_summary() {
    const auto& r = results();
    std::vector<std::string> cases;
    for (const auto& c : kSearches) cases.push_back(fmt::format("search {}", c.name));
    cases.push_back("sha256 archived");
    cases.push_back("sha256 new");
    fmt::print("\n{:<22} {:>7} {:>11} {:>11} {:>9} {:>11} {:>11} {:>9}\n", "case", "docs", "store p50", "bare p50",
               "overhead", "store p99", "bare p99", "overhead");
    const auto pct = [](double a, double b) { return 100.0 * (a / b - 1.0); };
    for (const auto& c : cases) {
        for (int size : kSizes) {
            const auto it = r.find(fmt::format("{}/{}", c, size));
            if (it == r.end()) continue;
            const auto& [s, b] = it->second;
            fmt::print("{:<22} {:>7} {:>9.1f}us {:>9.1f}us {:>8.1f}% {:>9.1f}us {:>9.1f}us {:>8.1f}%\n", c, size,
                       s.p50_us, b.p50_us, pct(s.p50_us, b.p50_us), s.p99_us, b.p99_us, pct(s.p99_us, b.p99_us));
        }
        const auto small = r.find(fmt::format("{}/{}", c, kSizes[0]));
        const auto large = r.find(fmt::format("{}/{}", c, kSizes[1]));
        if (small != r.end() && large != r.end()) {
            fmt::print("{:<22} growth 10k -> 100k: store x{:.2f} p50, x{:.2f} p99; bare x{:.2f} p50, x{:.2f} p99\n",
                       c, large->second.store.p50_us / small->second.store.p50_us,
                       large->second.store.p99_us / small->second.store.p99_us,
                       large->second.bare.p50_us / small->second.bare.p50_us,
                       large->second.bare.p99_us / small->second.bare.p99_us);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    remove_archives();
    return 0;
}
