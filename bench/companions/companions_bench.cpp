// Figures of the companions' file and archive work (not a test), each beside
// the standard tool doing the same job in the same run, rotating which goes
// first so both see the same machine load:
//   - the calendar export of 10,000 reminders (archive read, calendar text,
//     a new file forced to disk) beside `dd conv=fsync` writing the same
//     bytes to a new file in the same folder;
//   - the watch baseline of 10,000 files beside the same upserts in one bare
//     SQLite transaction on an archive file opened the same way.
//
//   build/bench/companions/companions_bench [iterations]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>
#include <sqlite3.h>

#include "companions/reminders/companion_commands.h"
#include "core/language.h"
#include "store/store.h"
#include "watcher/folder_scan.h"

extern char** environ;

namespace {
using namespace norvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Shared by both benchmarks. The labels passed to `report` spell out 10,000 as text, so they have
// to change along with it.
constexpr int kRows = 10000;

// Never returns, so callers may use a checked result right after the call. std::exit does not
// unwind the stack: destructors of locals are skipped, and main's removal of the folder is not
// reached.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "companions_bench: %s\n", what.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and cuts the rank down: with 200 samples p50 is index 99 and p99 index 197,
// the third largest. An empty vector is not allowed, as size() - 1 would wrap.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The ratio divides our percentile by the tool's, so 2.00x means that ours took twice as long.
void report(const char* what, const std::vector<double>& ours, const char* tool, const std::vector<double>& theirs) {
    const double o50 = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
    const double t50 = percentile(theirs, 0.5), t99 = percentile(theirs, 0.99);
    std::printf("%-34s p50 %8.3f ms  p99 %8.3f ms   (%zu calls)\n", what, o50, o99, ours.size());
    std::printf("%-34s p50 %8.3f ms  p99 %8.3f ms   (%zu calls)\n", tool, t50, t99, theirs.size());
    std::printf("%-34s p50 %8.2fx     p99 %8.2fx\n\n", "ratio", o50 / t50, o99 / t99);
}

// A folder under $HOME, where the user's files are (tmpfs would hide fsync).
fs::path bench_folder() {
    const char* home = std::getenv("HOME");
    // The process id keeps runs side by side apart, and remove_all clears what an earlier process
    // with the same id may have left. Without HOME the folder goes under the current directory.
    fs::path dir = fs::path(home ? home : ".") / ".cache" / fmt::format("norvik-companions-bench-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Holds the store's lock throughout and inserts everything in one transaction through one prepared
// statement, so filling costs a single commit and not 10,000.
void fill_reminders(Store& store) {
    auto db = store.lock();
    auto& conn = db.connection();
    if (!conn.exec("BEGIN IMMEDIATE")) fail("begin");
    auto insert = conn.prepare("INSERT INTO reminders(due_date, due_time, text, origin) VALUES (?1, ?2, ?3, 'manual')");
    if (!insert) fail("prepare reminders");
    for (int i = 0; i < kRows; ++i) {
        // Days stay within 1 to 28, so every date exists in every month, and 336 is 12 months of
        // 28 days, so no date repeats. Row 0 is 2027-01-01 and row 9999 is 2056-10-04, all later
        // than the fixed clock in `bench_export`.
        const std::string date = fmt::format("{:04}-{:02}-{:02}", 2027 + i / 336, 1 + (i / 28) % 12, 1 + i % 28);
        // Every third reminder has no time, so the export meets both kinds; the others run from 08
        // to 17 hours, row 1 being 09:01.
        const std::optional<std::string> time =
            i % 3 == 0 ? std::nullopt : std::optional<std::string>(fmt::format("{:02}:{:02}", 8 + i % 10, i % 60));
        // Comma, semicolon and backslash have to be escaped in iCalendar text, and the accented
        // letters, quotes and dash take several bytes each, so the export does its full text work
        // on each row.
        const std::string text = fmt::format("Scadenza {}: pagare la bolletta, «luce; gas» \\ rata {} — è ora", i, i % 7);
        if (!insert->bind_all(date, time, text) || !insert->run()) fail("insert reminder");
        insert->reset();
    }
    if (!conn.exec("COMMIT")) fail("commit");
}

int run_dd(const fs::path& from, const fs::path& to) {
    // Named strings, because `argv` keeps bare pointers into them until the process has been
    // spawned.
    const std::string in = "if=" + from.string(), out = "of=" + to.string();
    const char* argv[] = {"dd", in.c_str(), out.c_str(), "bs=1M", "conv=fsync", "status=none", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) fail("dd");
    int status = 0;
    // A signal can interrupt the wait and make it return -1; it is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A dd ended by a signal gives -1, so the caller's test against 0 catches it along with
    // ordinary failures.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void bench_export(const fs::path& dir, int iterations) {
    auto opened = open_store(dir / "norvik.db");
    if (!opened) fail(opened.error().display());
    std::shared_ptr<Store> store = *opened;
    fill_reminders(*store);
    const fs::path desktop = dir / "Scrivania";
    fs::create_directories(desktop);

    Runtime runtime(2, 2);
    ManagedStates states;
    auto env = std::make_shared<companions::CompanionEnv>(runtime, states);
    env->store = store;
    // Whichever known folder is asked for, the answer is the benchmark's own, which keeps the
    // exported files away from the user's real desktop.
    env->known_folder = [desktop](platform::KnownFolder) { return std::optional<fs::path>(desktop); };
    // A fixed moment, 9 March 2026 at 09:00:00, so that runs on different days do the same work.
    env->clocks.local_now = [] {
        return companions::LocalMoment{std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::March,
                                                                   std::chrono::day{9}},
                                       9, 0, 0};
    };
    // Blocks this thread until the coroutine on the runtime has finished, then returns the path of
    // the file it made, which comes back as a JSON string.
    auto export_once = [&]() -> fs::path {
        auto r = asio::co_spawn(runtime.io(), companions::export_reminders_ics(env), asio::use_future).get();
        if (!r) fail("export: " + r.error());
        return r->get<std::string>();
    };
    // The bytes dd copies: one export's file, kept out of the timed folder.
    const fs::path source = dir / "source.ics";
    // This first export is not timed, so it also warms up the path. The rename stays inside `dir`
    // and leaves the desktop folder empty for the first round.
    fs::rename(export_once(), source);
    std::printf("calendar of %d reminders: %ju bytes\n", kRows, static_cast<std::uintmax_t>(fs::file_size(source)));

    std::vector<double> ours, theirs;
    for (int i = 0; i < iterations; ++i) {
        auto time_ours = [&] {
            const auto start = Clock::now();
            const fs::path made = export_once();
            ours.push_back(ms_since(start));
            // Removed after the sample is taken, so deletion is not timed and the next export
            // again creates a new file.
            fs::remove(made);
        };
        auto time_dd = [&] {
            // Written to the same folder as the export, hence to the same file system. The time
            // that follows includes starting the dd process and waiting for it.
            const fs::path target = desktop / fmt::format("dd-{}.ics", i);
            const auto start = Clock::now();
            if (run_dd(source, target) != 0) fail("dd failed");
            theirs.push_back(ms_since(start));
            fs::remove(target);
        };
        if (i % 2 == 0) {
            time_ours();
            time_dd();
        } else {
            time_dd();
            time_ours();
        }
    }
    runtime.shutdown();
    report("export_reminders_ics (10,000)", ours, "dd conv=fsync (same bytes)", theirs);
}

// On a known path the row changes only when size or mtime differs; otherwise the WHERE leaves it
// untouched, `seen_at` included. The comparison is like for like only while this matches what the
// store runs for its baseline.
constexpr const char* kUpsert =
    "INSERT INTO watch_seen(path, size, mtime, decision) VALUES (?1, ?2, ?3, 'baseline') "
    "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, decision = 'baseline', "
    "seen_at = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
    "WHERE watch_seen.size <> excluded.size OR watch_seen.mtime <> excluded.mtime";

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before the message is freed, since `fail` does not come back to free it
        // afterwards.
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        fail(fmt::format("sqlite: {}: {}", sql, text));
    }
}

void bare_baseline(sqlite3* db, const std::vector<WatchedFile>& files) {
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, kUpsert, -1, &st, nullptr) != SQLITE_OK) fail("prepare upsert");
    for (const auto& f : files) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying the path. That holds because
        // `files` is not changed before the step below has run.
        sqlite3_bind_text(st, 1, f.path.data(), static_cast<int>(f.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(f.size));
        sqlite3_bind_int64(st, 3, f.mtime);
        if (sqlite3_step(st) != SQLITE_DONE) fail("upsert");
        // A stepped statement has to be reset before it accepts new bindings.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
}

void bench_baseline(const fs::path& dir, int iterations) {
    const fs::path folder = dir / "Scaricati";
    fs::create_directories(folder);
    for (int i = 0; i < kRows; ++i) {
        // Each file holds 8 bytes and is named from 00000 to 09999. One that cannot be created is
        // passed over here and shows up in the count after the scans.
        if (std::FILE* f = std::fopen((folder / fmt::format("documento {:05}.pdf", i)).c_str(), "wb")) {
            std::fputs("%PDF-1.7", f);
            std::fclose(f);
        }
    }
    const auto extensions = watcher::prepare_extensions({"pdf"});
    std::vector<double> scans;
    std::vector<WatchedFile> files;
    // Always 20 scans, whatever `iterations` says. Each one rebuilds `files`, so the last scan's
    // list is what both sides record.
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        auto scan = watcher::scan_watched_folder(folder, extensions);
        scans.push_back(ms_since(start));
        if (!scan) fail("scan");
        files.clear();
        for (const auto& e : *scan) {
            files.push_back({(folder / e.name).string(), e.size, static_cast<std::int64_t>(e.modified)});
        }
    }
    // An exact count shows that every file was created and passed the extension filter, so both
    // sides handle the full 10,000.
    if (files.size() != static_cast<std::size_t>(kRows)) fail("scan found the wrong number of files");

    auto opened = open_store(dir / "watch.db");
    if (!opened) fail(opened.error().display());
    std::shared_ptr<Store> store = *opened;
    // The bare side: an archive file made by the program, opened the way the
    // program opens it (write-ahead log, synchronous NORMAL).
    auto second = open_store(dir / "bare.db");
    if (!second) fail(second.error().display());
    // The program's store is let go once it has created the file and its tables, before the plain
    // connection opens the same file.
    second->reset();
    sqlite3* bare = nullptr;
    if (sqlite3_open((dir / "bare.db").c_str(), &bare) != SQLITE_OK) fail("open bare");
    // WAL mode is stored in the database file, but `synchronous` belongs to the connection, so the
    // new connection has to set it itself.
    exec(bare, "PRAGMA journal_mode=WAL");
    exec(bare, "PRAGMA synchronous=NORMAL");

    std::vector<double> ours, theirs;
    for (int i = 0; i < iterations; ++i) {
        {
            // The inner braces release the lock before the store is used again for the timed call.
            auto db = store->lock();
            if (!db.connection().exec("DELETE FROM watch_seen")) fail("clear");
        }
        // Both tables are emptied outside the timing. Otherwise, from the second round on, every
        // row would conflict, be found unchanged and be skipped, and the figures would be for
        // lookups instead of 10,000 inserts.
        exec(bare, "DELETE FROM watch_seen");
        auto time_ours = [&] {
            const auto start = Clock::now();
            if (!store->record_watch_baseline(files)) fail("baseline");
            ours.push_back(ms_since(start));
        };
        auto time_bare = [&] {
            const auto start = Clock::now();
            bare_baseline(bare, files);
            theirs.push_back(ms_since(start));
        };
        // The order swaps each round, so neither side always follows the other's disk writes.
        if (i % 2 == 0) {
            time_ours();
            time_bare();
        } else {
            time_bare();
            time_ours();
        }
    }
    sqlite3_close(bare);
    // With 20 scans, p99 is index 18, the second slowest.
    std::printf("scan of the folder (%d files, not compared): p50 %.3f ms  p99 %.3f ms\n", kRows,
                percentile(scans, 0.5), percentile(scans, 0.99));
    report("record_watch_baseline (10,000)", ours, "bare SQLite upserts, 1 transaction", theirs);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the percentiles always have a
    // sample.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    set_ui_language(Language::it);
    const fs::path dir = bench_folder();
    bench_export(dir, iterations);
    bench_baseline(dir, iterations);
    fs::remove_all(dir);
    return 0;
}
