// The search of the PC's folders side by side with the standard tools, in one
// run, both sides as processes timed from their start to their exit. Norvik's
// side is a child forked from a small server the bench forks as it starts,
// holding the search code with its calls bound as the running app holds it
// (not a copy of the bench's heap, nor symbols bound anew in every round);
// it searches as the chat does (the walk on a thread of its own awaited by a
// coroutine, found_so_far kept, cards sent while it searches), and prints every hit's path as find does; the name cases leave
// the text phase off, as find reads no text (`walk_bench --walk ROOT WORD`
// runs the same search as a program of its own, for perf/strace). The tools
// are found in PATH once, before the rounds:
//   names in 100,000 files, 0 % to 100 % of them hits
//       vs  find -xdev with the same name test and hidden folders pruned
//   names in 20,000 files, for the growth to 100,000
//   the text of 40 PDFs of 12 pages
//       vs  pdftotext -l 10 on each of them
// Every search is checked once, untimed, to find exactly the files find
// prints. Rounds alternate which side goes first; each row gives per-call p50
// and p99 and the ratio of every round (Norvik / tool: below 1 Norvik is
// faster), and under each name case the processor time of both sides in the
// same rounds, which a busy machine stretches much less than the clock. The name cases take 100 rounds, the short 20,000-file one 200, so
// that p99 is not simply the worst round. Figures, not pass/fail.
//
//   walk_bench [case words…]   (a case runs when its name holds every word; all without)
// Environment: NORVIK_BENCH_ROUNDS (rounds of every case instead)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "chat/thread_job.h"
#include "extract/doc_fixtures.h"
#include "fork_server.h"
#include "run_quiet.h"
#include "search/files/folder_walk.h"
#include "search/search_words.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using norvik::search::WalkRequest;

// ---- One search of Norvik's, as a program of its own ----

WalkRequest unlimited_request(const fs::path& root, const std::string& word, bool contents) {
    WalkRequest r;
    r.roots = {root};
    r.words = {word};
    r.limits.time_limit = std::chrono::seconds(600);
    r.limits.max_files = 1'000'000;
    r.limits.max_depth = 20;
    // Every hit, as find prints every one. The chat never asks for more than the
    // 100 it can show; past those the walk keeps a name hit as its path alone
    // (outcome.more), which is all either side prints.
    r.limits.max_results = 1'000'000;
    r.limits.read_contents = contents;
    r.limits.content_max_files = 40;
    r.limits.content_max_bytes = 209715200;
    r.stop = std::make_shared<std::atomic<bool>>(false);
    r.found_so_far = std::make_shared<norvik::search::FoundSoFar>();
    r.pdf_folder = norvik::test::pdf_helper_folder();
    return r;
}

// The chat's side of a search reduced to counting: the walk on a thread of its
// own, awaited by a coroutine as the chat awaits it, card numbers in turn,
// cards sent while it searches counted instead of drawn.
int run_walk(const fs::path& root, const std::string& word, bool contents) {
    const WalkRequest r = unlimited_request(root, word, contents);
    std::int64_t registered = 0;
    std::size_t shown = 0;
    norvik::search::CardSink sink{[&](const fs::path&) { return ++registered; },
                                  [&](std::uint64_t, const std::vector<norvik::search::Hit>& cards) { shown = cards.size(); }};
    auto job = norvik::chat::start_thread_job([&r, sink] {
        norvik::search::FileHitReporter reporter(r, sink);
        return norvik::search::walk_pc_folders(r, reporter);
    });
    asio::io_context loop;
    auto ended = asio::co_spawn(loop, norvik::chat::wait_thread_job(*job, r.limits.time_limit), asio::use_future);
    loop.run();
    if (!ended.get()) return 1;
    std::lock_guard lock(job->mutex);
    if (!job->value) return 1;
    const norvik::search::WalkOutcome& out = *job->value;
    // One line a path, as find's -print writes them.
    const auto print = [](std::string_view path) {
        std::fwrite(path.data(), 1, path.size(), stdout);
        std::fputc('\n', stdout);
    };
    for (const auto& hit : out.hits) print(hit.path);
    out.more.for_each(print);
    std::fprintf(stderr, "%zu cards shown while searching\n", shown);
    return out.stop ? 1 : 0;
}

// ---- The trees ----

void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// The words that pick a share of the tree, and the share they pick.
struct Share {
    const char* word;
    const char* label;
};
constexpr Share kShares[] = {{"introvabile", "0 %"}, {"fattura", "6.5 %"}, {"ricevuta", "20 %"},
                             {"spesa", "50 %"},      {"documento", "100 %"}};

// A tree like a user's documents: top folders with year folders of 1,000
// files, and a hidden folder both sides prune. Of each 1,000 files, the first
// 65 carry "fattura", the first 200 "ricevuta", the first 500 "spesa", all
// "documento".
void build_tree(const fs::path& root, int files) {
    int n = 0;
    for (int top = 0; n < files; ++top) {
        for (int sub = 0; sub < 20 && n < files; ++sub) {
            const fs::path folder = root / fmt::format("Cartella {}", top) / fmt::format("Anno {}", 2000 + sub);
            fs::create_directories(folder);
            for (int k = 0; k < 1000 && n < files; ++k, ++n) {
                touch(folder / fmt::format("{}{}{}documento-{}.txt", k < 65 ? "fattura-" : "", k < 200 ? "ricevuta-" : "",
                                           k < 500 ? "spesa-" : "", n));
            }
        }
    }
    fs::create_directories(root / ".nascosta");
    for (int k = 0; k < 1000; ++k) touch(root / ".nascosta" / fmt::format("fattura-ricevuta-spesa-documento-{}.txt", k));
}

// find with the walk's name test: the word's stem anywhere in the name, any case.
std::vector<std::string> find_command(const std::string& find, const fs::path& root, const std::string& word) {
    return {find, root.string(), "-xdev", "-type", "d", "-name", ".*", "-prune", "-o", "-type", "f",
            "-iname", fmt::format("*{}*", norvik::search::search_stem(word)), "-print"};
}

// The sorted lines a program prints.
std::vector<std::string> printed_lines(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += "'" + a + "' ";
    std::vector<std::string> out;
    if (FILE* p = ::popen((line + "2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, p)) {
            std::string s(buffer);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(std::move(s));
        }
        ::pclose(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Case {
    std::string name;
    fs::path root;
    std::string word;
    bool contents = false;                       // the text phase on, as the chat has it unless told otherwise
    bool same_hits = true;                       // both sides print the same paths (no text hits)
    std::vector<std::vector<std::string>> tool;  // one or more programs, one after the other
    int rounds = 20;
};

std::optional<double> time_programs(const std::vector<std::vector<std::string>>& programs) {
    double total = 0;
    for (const auto& p : programs) {
        const auto t = norvik::bench::time_process(p);
        if (!t) return std::nullopt;
        total += *t;
    }
    return total;
}

bool wanted(const std::string& name, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; });
}

std::vector<std::string> lines_of_pdf(int count) {
    std::vector<std::string> lines;
    for (int l = 0; l < count; ++l) lines.push_back(fmt::format("Riga {} del documento: importo, scadenza, cliente e servizio", l));
    return lines;
}

// The processor time of both sides, rounds after the warm-up: p50 of each and
// p50 and p99 of the per-round ratio.
void print_cpu_row(const std::vector<double>& ours, const std::vector<double>& tool, std::size_t warm_up) {
    std::vector<double> n, t, ratio;
    for (std::size_t i = warm_up; i < std::min(ours.size(), tool.size()); ++i) {
        n.push_back(ours[i]);
        t.push_back(tool[i]);
        ratio.push_back(tool[i] > 0 ? ours[i] / tool[i] : 0);
    }
    using norvik::bench::percentile;
    std::printf("%-40s %6s %8.2f ms %11s %8.2f ms %11s %7.2fx %7.2fx\n", "  processor time", "", percentile(n, 0.5), "",
                percentile(t, 0.5), "", percentile(ratio, 0.5), percentile(ratio, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--walk") return run_walk(argv[2], argv[3], false);
    if (argc == 4 && std::string(argv[1]) == "--read") return run_walk(argv[2], argv[3], true);
    norvik::bench::bind_symbols_now(argv);
    norvik::bench::ForkServer norvik_side(
        [](const std::vector<std::string>& a) { return run_walk(a.at(0), a.at(1), a.at(2) == "--read"); });
    const std::vector<std::string> words(argv + 1, argv + argc);
    const std::string self = fs::canonical("/proc/self/exe").string();

    norvik::test::TempDir dir("norvik-bench-walk");
    std::fprintf(stderr, "preparing the files in %s …\n", dir.path().c_str());
    const fs::path big = dir / "albero-100000";
    const fs::path small = dir / "albero-20000";
    build_tree(big, 100'000);
    build_tree(small, 20'000);
    const fs::path pdfs = dir / "pdf";
    fs::create_directories(pdfs);
    std::vector<std::vector<std::string>> pdftotext;
    const std::string pdftotext_program = norvik::bench::program_path("pdftotext");
    for (int i = 0; i < 40; ++i) {
        const fs::path file = pdfs / fmt::format("documento-{}.pdf", i);
        norvik::test::make_text_pdf(file, std::vector<std::vector<std::string>>(12, lines_of_pdf(36)));
        pdftotext.push_back({pdftotext_program, "-l", "10", file.string(), "-"});
    }

    const std::string find = norvik::bench::program_path("find");
    std::vector<Case> cases;
    for (const auto& share : kShares) {
        cases.push_back({fmt::format("names 100k files, {} hits vs find", share.label), big, share.word, false, true,
                         {find_command(find, big, share.word)}, 100});
    }
    // The chat's own setting: the texts are read only after fewer than five name
    // hits, so with these the search is the name search and finds what find does.
    cases.push_back({"names 100k, 6.5 % hits, texts on vs find", big, "fattura", true, true,
                     {find_command(find, big, "fattura")}, 100});
    cases.push_back({"names 20k files, 6.5 % hits vs find", small, "fattura", false, true,
                     {find_command(find, small, "fattura")}, 200});
    // Names and texts that match nothing, so every PDF is read.
    cases.push_back({"texts of 40 PDFs vs pdftotext -l 10", pdfs, "introvabile", true, false, pdftotext, 20});

    norvik::bench::print_head("PC search");
    for (const auto& c : cases) {
        if (!wanted(c.name, words)) continue;
        if (c.same_hits) {
            const auto ours = printed_lines({self, c.contents ? "--read" : "--walk", c.root.string(), c.word});
            const auto theirs = printed_lines(c.tool.front());
            if (ours != theirs) {
                std::printf("%-40s different hits: Norvik %zu, tool %zu\n", c.name.c_str(), ours.size(), theirs.size());
                continue;
            }
        }
        norvik::bench::RoundPlan plan;
        plan.rounds = c.rounds;
        if (const char* r = std::getenv("NORVIK_BENCH_ROUNDS")) plan.rounds = std::max(1, std::atoi(r));
        // Processor time beside the clock: a busy machine stretches the clock
        // of either side, much less the work each does.
        std::vector<double> ours_cpu, tool_cpu;
        const auto result = norvik::bench::run_side_by_side(
            plan,
            [&]() -> std::optional<double> {
                const auto t = norvik_side.time({c.root.string(), c.word, c.contents ? "--read" : "--walk"});
                if (!t) return std::nullopt;
                ours_cpu.push_back(t->cpu_ms);
                return t->ms;
            },
            [&] {
                const double before = norvik::bench::children_cpu_ms();
                const auto t = time_programs(c.tool);
                tool_cpu.push_back(norvik::bench::children_cpu_ms() - before);
                return t;
            });
        norvik::bench::print_row(c.name, result);
        // The texts of PDFs are read by a helper process of Norvik's that the
        // child does not wait for, so there only the clock compares the sides.
        if (c.same_hits) print_cpu_row(ours_cpu, tool_cpu, static_cast<std::size_t>(plan.warm_up));
    }
    norvik::bench::print_legend("the tool");
    return 0;
}
