// The seven demo PDFs and the archive seeding, beside `qpdf --json-input`
// writing the same seven pages from qpdf's own JSON form of them. Each
// iteration runs both, alternating which goes first.
//   demo_bench [iterations=200]
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo/demo_pdf.h"
#include "app/demo/demo_seed.h"
#include "app/demo/demo_setup.h"
#include "bench_figures.h"
#include "store/store.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using norvik::bench::figures_of;
using norvik::bench::ms_since;

// Runs a program found through PATH and waits for it to end. Gives its exit code, or -1 when it
// could not be spawned or did not exit normally, so callers need only compare with 0.
int run_program(std::vector<std::string> argv) {
    std::vector<char*> args;
    // These pointers reach into the strings of argv, which is this function's own copy: writable,
    // as the spawn call wants, and alive until the child has ended.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is dropped; what the program writes to standard error still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
    const fs::path work = fs::temp_directory_path() / ("norvik-demo-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // Read once, so that a run passing midnight still gives the same date to every iteration.
    const auto today = norvik::app::local_today();
    const auto lang = norvik::Language::it;

    // qpdf's JSON of our seven pages, made once.
    const auto reference = norvik::app::write_demo_documents(work / "reference", lang, today);
    if (!reference) {
        std::fprintf(stderr, "%s\n", reference.error().c_str());
        return 1;
    }
    std::vector<fs::path> jsons;
    for (const auto& pdf : *reference) {
        const fs::path json = work / (pdf.stem().string() + ".json");
        // Version 2 of the JSON form is the one that --json-input can read back. This conversion
        // stays outside the timed spans.
        if (run_program({"qpdf", "--json-output=2", pdf.string(), json.string()}) != 0) {
            std::fprintf(stderr, "qpdf --json-output non riuscito su %s\n", pdf.c_str());
            return 1;
        }
        jsons.push_back(json);
    }

    std::vector<double> ours, theirs;
    for (int i = 0; i < iterations; ++i) {
        auto run_ours = [&] {
            // A new folder each iteration, so the store never opens the database of an earlier
            // one.
            const fs::path dir = work / "ours" / std::to_string(i);
            const auto start = std::chrono::steady_clock::now();
            const auto written = norvik::app::write_demo_documents(dir / "Da riordinare", lang, today);
            auto store = norvik::open_store(dir / "norvik.db");
            if (!written || !store) std::abort();
            norvik::app::seed_demo_archive(**store, lang, today);
            // The handle is dropped before the clock is read, so any cost of letting go counts,
            // and before the folder is deleted below.
            store->reset();
            ours.push_back(ms_since(start));
        };
        auto run_qpdf = [&] {
            const fs::path dir = work / "qpdf" / std::to_string(i);
            // Made before the clock starts: the span covers only the qpdf runs.
            fs::create_directories(dir);
            const auto start = std::chrono::steady_clock::now();
            // One process per document, one after another, so each sample includes starting and
            // ending qpdf for every page.
            for (const auto& json : jsons) {
                if (run_program({"qpdf", "--json-input", json.string(),
                                 (dir / (json.stem().string() + ".pdf")).string()}) != 0) {
                    std::abort();
                }
            }
            theirs.push_back(ms_since(start));
        };
        // Even iterations start with ours, odd ones with qpdf: of 200, each side goes first 100
        // times, which evens out what the first leaves behind for the second.
        if (i % 2 == 0) {
            run_ours();
            run_qpdf();
        } else {
            run_qpdf();
            run_ours();
        }
        // Deleted after both spans have closed, so the cleaning is not timed and the disk holds
        // one iteration's output at a time.
        fs::remove_all(work / "ours" / std::to_string(i));
        fs::remove_all(work / "qpdf" / std::to_string(i));
    }
    const auto a = figures_of(ours);
    const auto b = figures_of(theirs);
    std::printf("seven demo PDFs (one A4 page each), per run of all seven\n");
    norvik::bench::print_row("norvik: write_demo_documents + seeding", a, ours.size());
    norvik::bench::print_row("qpdf --json-input (7 processes)", b, theirs.size());
    // Ratios of the two sides' percentiles, not percentiles of per-iteration ratios; below 1 means
    // norvik took less time.
    std::printf("ratio norvik/qpdf: p50 %.3fx  p99 %.3fx\n", a.p50_ms / b.p50_ms, a.p99_ms / b.p99_ms);
    fs::remove_all(work);
    return 0;
}
