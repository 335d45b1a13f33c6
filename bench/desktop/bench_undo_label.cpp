// The undo item's label over an archive of 100,000 operations, most of them
// undone, side by side with the statement it needs (the newest operation not
// undone with its live documents counted) prepared once on a connection of
// its own through the SQLite library, on the same file. Per-call p50 and p99
// of each, and their ratios: the whole label (with the hops to the blocking
// pool and back) and the same query and text on the calling thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/language.h"
#include "core/runtime.h"
#include "desktop/menu/tray_menu.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kOperations = 100'000;
constexpr int kRuns = 300;

struct Percentiles {
    double p50, p99;
};

Percentiles percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

class FixedClock final : public norvik::desktop::DesktopClock {
public:
    std::chrono::steady_clock::time_point mono_now() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::year_month_day today() override {
        return std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{14}};
    }
};

}  // namespace

int main() {
    const char* home = std::getenv("HOME");
    const fs::path folder = fs::path(home && *home ? home : "/tmp") / ".cache/norvik-bench";
    fs::create_directories(folder);
    const fs::path db = folder / "undo-label.db";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(db.string() + suffix));

    auto opened = norvik::open_store(db);
    if (!opened) {
        std::fprintf(stderr, "archivio: %s\n", opened.error().display().c_str());
        return 1;
    }
    std::shared_ptr<norvik::Store> store = std::move(*opened);
    {
        // 100,000 operations of 3 documents; all but every 1,000th undone.
        auto conn = store->lock();
        const std::string fill = fmt::format(
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO operations(id, created_at, kind, category, dest_dir, machine, undone_at) "
            "SELECT i, '2026-12-13 18:02:11', 'copy', 'fatture', '/home/ada/Fatture/' || (2000 + i % 25), 'h\\u', "
            "CASE WHEN i % 1000 = 0 THEN NULL ELSE '2026-12-14 09:00:00' END FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
            "INSERT INTO documents(operation_id, source_path, dest_name, sha256, size, category, summary) "
            "SELECT (i + 2) / 3, '/home/ada/Scaricati/f' || i || '.pdf', 'f' || i || '.pdf', printf('%064d', i), "
            "1000 + i, 'fatture', 'documento' FROM n;"
            "COMMIT;",
            kOperations, kOperations * 3);
        if (!conn->exec(fill.c_str())) {
            std::fprintf(stderr, "riempimento non riuscito\n");
            return 1;
        }
        // The newest operations are undone too, so the query walks past them.
        (void)conn->exec("UPDATE operations SET undone_at = '2026-12-14 09:00:00' WHERE id > 99000;");
    }

    norvik::set_ui_language(norvik::Language::it);
    norvik::Runtime runtime(2, 2);
    FixedClock clock;
    auto app = std::make_shared<norvik::desktop::DesktopApp>(runtime, clock, [](std::function<void()> f) { f(); });
    app->archive = [store] { return store; };

    // The same statement through the SQLite library on a connection of its
    // own, prepared once as a hand-written caller would.
    sqlite3* raw = nullptr;
    sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* last = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT o.id, o.created_at, o.dest_dir, o.on_stick, "
                       "(SELECT count(*) FROM documents d WHERE d.operation_id = o.id AND d.removed_at IS NULL) "
                       "FROM operations o WHERE o.undone_at IS NULL ORDER BY o.id DESC LIMIT 1",
                       -1, &last, nullptr);

    // One call of each per round, so a busy machine weighs on all alike.
    std::vector<double> ours, direct, query_only, shell;
    std::string label;
    const auto timed = [](std::vector<double>& into, auto&& body) {
        const auto start = Clock::now();
        body();
        into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    };
    const auto call_ours = [&] {
        timed(ours, [&] {
            label = asio::co_spawn(runtime.io(), norvik::desktop::undo_item_label(*app), asio::use_future).get().text;
        });
    };
    // The archive query and the text on the calling thread, without the hops
    // to the blocking pool and back.
    bool same_text = true;
    const auto call_direct = [&] {
        norvik::desktop::UndoLabel made;
        timed(direct, [&] {
            const auto op = store->last_operation_summary();
            made = norvik::desktop::undo_label_for(op ? *op : std::nullopt, clock.today());
        });
        same_text = same_text && (label.empty() || made.text == label);
    };
    const auto call_query = [&] { timed(query_only, [&] { (void)store->last_operation_summary(); }); };
    const auto call_sqlite = [&] {
        timed(shell, [&] {
            sqlite3_reset(last);
            if (sqlite3_step(last) == SQLITE_ROW) {
                // The columns read as a caller would.
                volatile auto id = sqlite3_column_int64(last, 0);
                volatile auto created = sqlite3_column_text(last, 1);
                volatile auto dest = sqlite3_column_text(last, 2);
                volatile auto count = sqlite3_column_int64(last, 4);
                (void)id, (void)created, (void)dest, (void)count;
            }
        });
    };
    const std::function<void()> calls[] = {call_ours, call_direct, call_query, call_sqlite};
    // A first round unmeasured; then each call takes each place in the round
    // in turn.
    for (const auto& call : calls) call();
    for (auto* v : {&ours, &direct, &query_only, &shell}) v->clear();
    for (int i = 0; i < kRuns; ++i) {
        for (int k = 0; k < 4; ++k) calls[(i + k) % 4]();
    }
    if (!same_text) return 1;
    sqlite3_finalize(last);
    sqlite3_close(raw);

    const auto row = [](const char* name, const std::vector<double>& v) {
        const Percentiles p = percentiles(v);
        std::printf("%-30s p50 %9.1f us  p99 %9.1f us  (%zu chiamate)\n", name, p.p50, p.p99, v.size());
        return p;
    };
    std::printf("undo_item_label (%d operazioni): %s\n", kOperations, label.c_str());
    const Percentiles a = row("undo_item_label", ours);
    const Percentiles d = row("stessa etichetta, sul posto", direct);
    const Percentiles q = row("solo la query dell'archivio", query_only);
    const Percentiles b = row("SQLite, stessa istruzione", shell);
    std::printf("rapporto sul posto / SQLite: p50 %.2fx  p99 %.2fx\n", d.p50 / b.p50, d.p99 / b.p99);
    std::printf("rapporto query / SQLite:     p50 %.2fx  p99 %.2fx\n", q.p50 / b.p50, q.p99 / b.p99);
    std::printf("rapporto con i passaggi al pool / SQLite: p50 %.2fx  p99 %.2fx\n", a.p50 / b.p50, a.p99 / b.p99);
    runtime.shutdown();
    return 0;
}
