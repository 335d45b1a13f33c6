// The search of the PC's folders side by side with the standard tools, in one run:
//   name phase over generated trees of 20,000 and 200,000 files
//       vs  find -xdev with the same name test and hidden folders pruned
//   content phase over 40 PDFs of 12 pages
//       vs  pdftotext -l 10 on each of them
// Calls alternate between the two sides; per-call p50 and p99 are printed, then
// the ratios (Norvik time / tool time: below 1 means Norvik is faster) and the
// growth from 20,000 to 200,000 files. Figures, not pass/fail.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "extract/doc_fixtures.h"
#include "run_quiet.h"
#include "search/files/folder_walk.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using norvik::search::WalkRequest;

// A tree like a user's documents: ten top folders with sub-folders of 1,000
// files, a hidden folder both sides prune, and one file in 2,500 named fattura.
void build_tree(const fs::path& root, int files) {
    int n = 0;
    for (int top = 0; n < files; ++top) {
        for (int sub = 0; sub < 20 && n < files; ++sub) {
            const fs::path folder = root / fmt::format("Cartella {}", top) / fmt::format("Anno {}", 2000 + sub);
            fs::create_directories(folder);
            for (int k = 0; k < 1000 && n < files; ++k, ++n) {
                const std::string name = n % 2500 == 7 ? fmt::format("fattura-{}.pdf", n) : fmt::format("documento-{}.txt", n);
                const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
    }
    fs::create_directories(root / ".nascosta");
    for (int k = 0; k < 1000; ++k) {
        const int fd = ::open((root / ".nascosta" / fmt::format("fattura-{}.pdf", k)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

struct Timing {
    std::vector<double> ms;
    double percentile(double p) const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const auto i = static_cast<std::size_t>(p * static_cast<double>(s.size() - 1) + 0.5);
        return s[std::min(i, s.size() - 1)];
    }
};

double time_ms(const std::function<void()>& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Alternates the two sides `iterations` times after one warm-up call of each.
std::pair<Timing, Timing> side_by_side(int iterations, const std::function<void()>& ours, const std::function<void()>& tool) {
    ours();
    tool();
    Timing a, b;
    for (int i = 0; i < iterations; ++i) {
        a.ms.push_back(time_ms(ours));
        b.ms.push_back(time_ms(tool));
    }
    return {a, b};
}

void print(const char* what, const Timing& t) {
    std::printf("%-52s  p50 %9.2f ms   p99 %9.2f ms   (%zu calls)\n", what, t.percentile(0.5), t.percentile(0.99), t.ms.size());
}

WalkRequest name_request(const fs::path& root) {
    WalkRequest r;
    r.roots = {root};
    r.words = {"fattura"};
    r.limits.time_limit = std::chrono::seconds(600);
    r.limits.max_files = 200000;
    r.limits.max_depth = 20;
    r.limits.max_results = 100;
    r.limits.read_contents = false;
    r.stop = std::make_shared<std::atomic<bool>>(false);
    r.found_so_far = std::make_shared<norvik::search::FoundSoFar>();
    r.pdf_folder = norvik::test::pdf_helper_folder();
    return r;
}

std::size_t walk_once(const WalkRequest& r) {
    norvik::search::FileHitReporter reporter(r, {});
    const auto out = norvik::search::walk_pc_folders(r, reporter);
    return out.hits.size();
}

std::vector<std::string> find_command(const fs::path& root) {
    return {"find", root.string(), "-xdev", "-type", "d", "-name", ".*", "-prune", "-o", "-type", "f",
            "-iname", "*fattur*", "-print"};
}

}  // namespace

int main() {
    norvik::test::TempDir dir("norvik-bench-walk");
    const int sizes[] = {20'000, 200'000};
    const int iterations[] = {200, 30};
    double ours_p50[2] = {}, find_p50[2] = {};
    for (int k = 0; k < 2; ++k) {
        const fs::path root = dir / fmt::format("albero-{}", sizes[k]);
        build_tree(root, sizes[k]);
        const WalkRequest r = name_request(root);
        std::printf("%d files: %zu name hits\n", sizes[k], walk_once(r));
        const auto [ours, tool] = side_by_side(iterations[k], [&] { walk_once(r); }, [&] { norvik::bench::run_quiet(find_command(root)); });
        print(fmt::format("name phase, {} files, Norvik", sizes[k]).c_str(), ours);
        print(fmt::format("name phase, {} files, find -xdev", sizes[k]).c_str(), tool);
        ours_p50[k] = ours.percentile(0.5);
        find_p50[k] = tool.percentile(0.5);
    }

    // The content phase: 40 PDFs whose names and texts match nothing, so every one is read.
    const fs::path pdfs = dir / "pdf";
    std::vector<std::string> lines;
    for (int l = 0; l < 36; ++l) lines.push_back(fmt::format("Riga {} del documento: importo, scadenza, cliente e servizio", l));
    std::vector<fs::path> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(pdfs / fmt::format("documento-{}.pdf", i));
        fs::create_directories(pdfs);
        norvik::test::make_text_pdf(files.back(), std::vector<std::vector<std::string>>(12, lines));
    }
    WalkRequest content = name_request(pdfs);
    content.words = {"introvabile"};
    content.limits.read_contents = true;
    content.limits.content_max_files = 40;
    content.limits.content_max_bytes = 209715200;
    const auto [ours_c, tool_c] = side_by_side(
        30, [&] { walk_once(content); },
        [&] {
            for (const auto& f : files) norvik::bench::run_quiet({"pdftotext", "-l", "10", f.string(), "-"});
        });
    print("content phase, 40 PDFs, Norvik", ours_c);
    print("content phase, 40 PDFs, pdftotext -l 10 each", tool_c);

    std::printf("\nNorvik time / tool time (p50)\n");
    std::printf("%-52s  %6.2f  (goal <= 1.5)\n", "name phase, 20,000 files, vs find", ours_p50[0] / find_p50[0]);
    std::printf("%-52s  %6.2f  (goal <= 1.5)\n", "name phase, 200,000 files, vs find", ours_p50[1] / find_p50[1]);
    std::printf("%-52s  %6.2f  (goal <= 1.2)\n", "content phase, 40 PDFs, vs pdftotext -l 10", ours_c.percentile(0.5) / tool_c.percentile(0.5));
    std::printf("growth 20,000 -> 200,000 files (p50): Norvik %.1fx, find %.1fx\n", ours_p50[1] / ours_p50[0], find_p50[1] / find_p50[0]);
    return 0;
}
