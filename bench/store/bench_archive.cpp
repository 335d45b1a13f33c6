/*
 * Generates synthetic document archives through the Store, keeps one per requested size for the
 * length of the run, and gives the bare SQLite side its connection to the same files. archive()
 * builds on the first request for a size and returns the kept entry after that, so later cases of
 * that size share its rows. A Bare opens such a file by path and caches its prepared statements by
 * SQL text; callers bind values and drain the statement with read_rows. remove_archives() ends the
 * life of every reference archive() has handed out, so it has to come last.
 */
#include "bench_archive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include <unistd.h>

#include <fmt/format.h>

#include "store/query_helpers.h"

namespace norvik::bench {
namespace {

namespace fs = std::filesystem;

// Documents are written in whole operations, so a size that is no multiple of 100 is rounded up:
// 250 gives three operations and 300 documents.
constexpr int kDocsPerOperation = 100;

// The order counts: build_archive weights a word by its position. The 35 stems with 10 endings
// give the first 350 words, the frequent ones, and parola0 to parola4649 fill the rest up to 5000.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        const char* stems[] = {"bollett", "fattur",  "ricevut", "contratt", "assicuraz", "condomini", "banc",
                               "estratt", "luce",    "gas",     "acqua",    "telefon",   "internet",  "affitt",
                               "scuol",   "iscriz",  "viaggi",  "bigliett", "albergh",   "medic",     "farmac",
                               "visit",   "tass",    "rifiut",  "bollo",    "auto",      "multa",     "stipend",
                               "cedolin", "ferie",   "progett", "riunion",  "verbal",    "offert",    "preventiv"};
        const char* endings[] = {"a", "e", "o", "i", "azione", "ario", "etto", "ella", "one", "ino"};
        std::vector<std::string> out;
        for (const char* s : stems) {
            for (const char* e : endings) out.push_back(fmt::format("{}{}", s, e));
        }
        // Rarer words so the index has a long tail.
        for (int n = 0; out.size() < 5000; ++n) out.push_back(fmt::format("parola{}", n));
        return out;
    }();
    return words;
}

// Four 64-bit draws, each padded to 16 digits, give exactly 64 hex digits, the length of a SHA-256
// written as text. Without the padding a small draw would shorten it.
std::string random_hex(std::mt19937_64& rng) {
    return fmt::format("{:016x}{:016x}{:016x}{:016x}", rng(), rng(), rng(), rng());
}

// An unset or empty HOME falls back to the system's temporary folder.
fs::path bench_folder() {
    const char* home = std::getenv("HOME");
    fs::path base = home && *home ? fs::path(home) / ".cache/norvik-bench" : fs::temp_directory_path() / "norvik-bench";
    fs::create_directories(base);
    return base;
}

// A log left beside a deleted database could be taken for that of a new one with the same name, so
// the three go together. Removing a file that does not exist is no error here.
void remove_with_companions(const fs::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(file.string() + suffix));
}

struct DocumentType {
    const char* name;
    bool has_amount;
};
// Types are drawn evenly and five of the ten have an amount, which is where the half of
// build_archive comes from.
constexpr DocumentType kTypes[] = {{"fattura", true},      {"bolletta", true},    {"ricevuta", true},
                                   {"contratto", false},   {"lettera", false},    {"estratto conto", true},
                                   {"certificato", false}, {"biglietto", true},   {"verbale", false},
                                   {"preventivo", false}};

// A tidied archive as a user's would look: about half the documents carry an
// amount (bills, invoices, receipts, tickets), one in 40 is a second copy of
// a file archived before, and one operation in 50 was undone.
Archive build_archive(int documents) {
    Archive a;
    // The process id keeps two runs at the same time from sharing a file.
    a.file = bench_folder() / fmt::format("norvik-{}-{}.db", documents, ::getpid());
    remove_with_companions(a.file);
    auto opened = open_store(a.file);
    if (!opened) throw std::runtime_error(opened.error().display());
    a.store = *opened;

    // Seeded with the size, so that a size does not get different random draws from one run to the
    // next.
    std::mt19937_64 rng(static_cast<std::uint64_t>(documents));
    const auto& words = vocabulary();
    // Skewed word choice: a few words are everywhere, most are rare.
    std::discrete_distribution<std::size_t> pick_word = [&] {
        std::vector<double> w(words.size());
        // Word i weighs 1/(i+1): the first 1, the tenth 0.1, the last 0.0002. The weights add up
        // to about 9.1, so the first word takes roughly 11% of the draws.
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = 1.0 / double(i + 1);
        return std::discrete_distribution<std::size_t>(w.begin(), w.end());
    }();
    // Days stop at 28 so that every month drawn gives a valid date.
    std::uniform_int_distribution<int> sender(0, 499), year(2019, 2025), month(1, 12), day(1, 28);
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> archived;  // digest and amount
    std::vector<std::int64_t> operations;
    for (int done = 0; done < documents; done += kDocsPerOperation) {
        NewOperation op;
        op.kind = OperationKind::copy;
        op.category = Category::fatture;
        op.dest_dir = "/home/ada/Scrivania/Fatture";
        op.machine = "host\\ada";
        for (int i = 0; i < kDocsPerOperation; ++i) {
            NewDocument d;
            const auto n = done + i;
            const auto& type = kTypes[rng() % std::size(kTypes)];
            const auto who = fmt::format("mittente{}", sender(rng));
            d.dest_name = fmt::format("{} {} {}.pdf", type.name, who, n);
            d.source_path = "/home/ada/Scaricati/" + d.dest_name;
            d.size = 10'000 + n;
            d.category = kAllCategories[rng() % 6];
            d.doc_date = fmt::format("{}-{:02}-{:02}", year(rng), month(rng), day(rng));
            d.doc_type = type.name;
            d.sender = who;
            for (int w = 0; w < 12; ++w) d.summary += words[pick_word(rng)] + " ";
            for (int w = 0; w < 4; ++w) d.keywords += words[pick_word(rng)] + " ";
            // The emptiness test comes first because the modulo below would otherwise divide by
            // zero on the first document.
            if (!archived.empty() && rng() % 40 == 0) {
                const auto& [digest, amount] = archived[rng() % archived.size()];
                d.sha256 = digest;
                // The amount travels with the digest, whatever type was drawn for the copy, so
                // that all copies of a file agree on it.
                d.amount_cents = amount;
            } else {
                d.sha256 = random_hex(rng);
                if (type.has_amount) d.amount_cents = static_cast<std::int64_t>(1 + rng() % 100'000);
                // Only first copies are added, so a file copied often is no likelier to be picked
                // again.
                archived.emplace_back(d.sha256, d.amount_cents);
            }
            // Unlike `archived`, this takes every document, so a digest appears here once per
            // copy.
            a.digests.push_back(d.sha256);
            op.documents.push_back(std::move(d));
        }
        auto id = a.store->record_tidy_operation(op, "2019-01-01");
        if (!id) throw std::runtime_error(id.error().display());
        operations.push_back(*id);
    }
    // Operations 25, 75, 125 and so on: 10,000 documents make 100 operations, of which two are
    // undone. With fewer than 26 operations none is.
    for (std::size_t i = 25; i < operations.size(); i += 50) {
        std::vector<std::int64_t> ids;
        {
            // The inner block lets go of the locked connection before the next call on the store.
            auto db = a.store->lock();
            auto r = sqlite::query_rows(
                db.connection(), "SELECT id FROM documents WHERE operation_id = ?1",
                [&](sqlite::Row row) -> StoreResult<void> {
                    ids.push_back(row.i64(0));
                    return row.check();
                },
                operations[i]);
            if (!r) throw std::runtime_error(r.error().display());
        }
        if (auto undone = a.store->mark_operation_undone(operations[i], true, ids); !undone) {
            throw std::runtime_error(undone.error().display());
        }
    }
    for (int n = 0; n < 300; ++n) {
        std::string text;
        for (int w = 0; w < 10; ++w) text += words[pick_word(rng)] + " ";
        (void)a.store->insert_note(text);
    }
    (void)a.store->checkpoint_store();
    return a;
}

// Map nodes stay where they are when others are added, so a reference from archive() survives the
// building of another size.
std::map<int, Archive>& built_archives() {
    static std::map<int, Archive> built;
    return built;
}

}  // namespace

Archive& archive(int documents) {
    auto& built = built_archives();
    auto it = built.find(documents);
    // The entry is added only after the build returns; if it throws, nothing is kept and the next
    // call builds again.
    if (it == built.end()) it = built.emplace(documents, build_archive(documents)).first;
    return it->second;
}

void remove_archives() {
    std::vector<fs::path> files;
    // The paths are copied out first, since clearing the map destroys the archives that hold them.
    for (const auto& [size, a] : built_archives()) files.push_back(a.file);
    built_archives().clear();  // closes the connections first
    for (const auto& f : files) remove_with_companions(f);
}

Bare::Bare(const fs::path& file) {
    // Without the create flag a missing file is an error rather than a new empty database. NOMUTEX
    // means that only one thread at a time may use the connection.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // A negative cache_size counts KiB; a positive one would count pages.
    const auto pragmas = fmt::format(
        "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON; PRAGMA cache_size=-{}",
        kPageCacheKiB);
    sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
}

Bare::~Bare() {
    // Statements go before their connection, which sqlite3_close_v2 would otherwise keep alive
    // until the last one is finalized.
    for (auto& [sql, stmt] : stmts_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

sqlite3_stmt* Bare::stmt(const std::string& sql) {
    // A new key starts as null and stays null if preparing fails, so a later call tries again.
    // Equal SQL text yields the same statement, so finish reading its rows before asking for it
    // again.
    auto& s = stmts_[sql];
    if (s == nullptr && sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        throw std::runtime_error(fmt::format("{}: {}", sqlite3_errmsg(db_), sql));
    }
    sqlite3_reset(s);
    // A reset keeps the old bindings. Clearing them makes any parameter the caller leaves out
    // NULL.
    sqlite3_clear_bindings(s);
    return s;
}

void bind_text_or_null(sqlite3_stmt* s, int index, const std::string& text) {
    if (text.empty()) {
        // NULL is what switches off a condition written as "?n IS NULL OR ...".
        sqlite3_bind_null(s, index);
    } else {
        // TRANSIENT makes SQLite take its own copy, so a temporary string may be passed.
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

void read_rows(sqlite3_stmt* s, std::vector<std::int64_t>& ids) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ids.push_back(sqlite3_column_int64(s, 0));
        for (int c = 1, n = sqlite3_column_count(s); c < n; ++c) {
            // The type is checked first because reading a text column as an integer would convert
            // it instead of fetching the text.
            if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
                benchmark::DoNotOptimize(sqlite3_column_bytes(s, c));
            } else {
                benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
            }
        }
    }
    // The loop also ends on an error, which would otherwise pass for a shorter answer.
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
}

}  // namespace norvik::bench
