// The PDF tools side by side with the standard tools, in one run, both sides
// as processes timed from their start to their exit. Norvik's side is a
// child of a small server forked as the bench starts (before the bench fills
// its heap), holding the PDF code as the running app does, that makes the document exactly as the app does, output flushed to
// the disk with its folder entry (`pdftools_bench --job …` makes it as a
// program of its own, for perf and for the memory figure):
//   pdf_combine of 50 PDFs of 20 pages   vs  qpdf --empty --pages a.pdf … -- out.pdf
//   20 JPEGs to one PDF                  vs  img2pdf
//   80 JPEGs (four times the data)       vs  img2pdf: the memory stays flat
//   12 PNGs of 12 MP with transparency   vs  ImageMagick convert (a merge takes
//                                            at most 150 megapixels of PNG)
//   1,000 pages extracted from 2,000     vs  qpdf --empty --pages in.pdf 1-1000 -- out.pdf
// qpdf leaves its output in the page cache; the rows "+ sync" add
// `sync out.pdf <folder>` to qpdf's side, the flush Norvik always makes, so
// the two rows together say what that flush costs.
// Rounds alternate which side goes first; the outputs are removed after each
// round, outside the timing. Each row gives per-call p50 and p99, the ratio
// of each round (Norvik / tool: below 1 Norvik is faster) and the peak
// resident memory of one call of each (GNU time's figure). Figures, not
// pass/fail.
//
//   pdftools_bench [case words…]   (a case runs when its name holds every word; all without)
// Environment: NORVIK_BENCH_ROUNDS (rounds of every case, default 20)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extract/doc_fixtures.h"
#include "fork_server.h"
#include "pdftools/combine.h"
#include "pdftools/extract.h"
#include "pdftools/pdf_fixtures.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik;

// The peak resident memory of one run of a command line, in KiB.
long peak_memory_kib(const std::vector<std::string>& argv, const fs::path& report) {
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report.string()};
    timed.insert(timed.end(), argv.begin(), argv.end());
    if (!bench::time_process(timed)) return -1;
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

// ---- One call of Norvik's, as a program of its own ----

std::vector<fs::path> read_list(const fs::path& file) {
    std::ifstream in(file);
    std::vector<fs::path> paths;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) paths.emplace_back(line);
    }
    return paths;
}

// The made file stays beside its input, as in the app; the benchmark removes it.
int run_job(const std::string& kind, const std::string& a, const std::string& b) {
    if (kind == "combine") return pdftools::build_combined_pdf(read_list(a)) ? 0 : 1;
    if (kind == "extract") return pdftools::extract_pages(a, b) ? 0 : 1;
    return 2;
}

// ---- The cases ----

struct Case {
    std::string name;
    fs::path folder;                      // the inputs' folder, where both outputs land
    std::vector<std::string> norvik;      // this program's job: self, --job, kind, arguments
    std::vector<std::string> tool;        // the tool's command line
    fs::path tool_output;
    bool sync_tool_output = false;        // qpdf's output flushed as Norvik's is
};

// Everything in the folder that is not an input: the outputs of a round.
void remove_outputs(const fs::path& folder, const std::set<fs::path>& inputs) {
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!inputs.contains(e.path())) made.push_back(e.path());
    }
    for (const auto& p : made) fs::remove(p);
}

void run_case(const Case& c, const fs::path& report, bench::ForkServer& norvik_side) {
    std::set<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(c.folder)) inputs.insert(e.path());
    std::vector<std::string> sync{"sync", c.tool_output.string(), c.folder.string()};
    bench::RoundPlan plan;
    if (const char* r = std::getenv("NORVIK_BENCH_ROUNDS")) plan.rounds = std::max(1, std::atoi(r));
    plan.clean_up = [&] { remove_outputs(c.folder, inputs); };
    const std::vector<std::string> job(c.norvik.begin() + 2, c.norvik.end());
    const auto result = bench::run_side_by_side(
        plan,
        [&]() -> std::optional<double> {
            const auto timed = norvik_side.time(job);
            if (!timed) return std::nullopt;
            return timed->ms;
        },
        [&]() -> std::optional<double> {
            const auto made = bench::time_process(c.tool);
            if (!made || !c.sync_tool_output) return made;
            const auto synced = bench::time_process(sync);
            if (!synced) return std::nullopt;
            return *made + *synced;
        });
    bench::print_row(c.name, result);
    if (c.sync_tool_output) return;
    const long n_kib = peak_memory_kib(c.norvik, report);
    const long t_kib = peak_memory_kib(c.tool, report);
    remove_outputs(c.folder, inputs);
    std::printf("%-40s peak memory of one call: Norvik %ld MiB, tool %ld MiB\n", "", n_kib / 1024, t_kib / 1024);
}

void write_list(const fs::path& file, const std::vector<fs::path>& paths) {
    std::ofstream out(file);
    for (const auto& p : paths) out << p.string() << '\n';
}

std::vector<std::string> with_paths(std::vector<std::string> head, const std::vector<fs::path>& paths,
                                    std::vector<std::string> tail) {
    for (const auto& p : paths) head.push_back(p.string());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

bool make(const std::vector<std::string>& argv) { return bench::time_process(argv).has_value(); }

// Copies of one file under numbered names.
std::vector<fs::path> copies(const fs::path& one, const fs::path& folder, const std::string& stem, int n) {
    std::vector<fs::path> out;
    for (int i = 1; i <= n; ++i) {
        out.push_back(folder / (stem + std::to_string(i) + one.extension().string()));
        fs::copy_file(one, out.back(), fs::copy_options::overwrite_existing);
    }
    return out;
}

std::vector<std::vector<std::string>> text_pages(int pages, int lines) {
    std::vector<std::vector<std::string>> out(pages);
    for (int p = 0; p < pages; ++p) {
        for (int l = 0; l < lines; ++l) {
            out[p].push_back("Pagina " + std::to_string(p + 1) + ", riga " + std::to_string(l + 1) +
                             ": fattura cliente importo scadenza contratto pagamento");
        }
    }
    return out;
}

// ImageMagick refuses to write PDFs, and to hold twenty 12 MP pictures, under
// Debian's default policy. The benchmark gives convert a policy of its own in
// a private mount namespace; where that is not allowed, convert runs as
// installed and the row says it failed.
std::vector<std::string> convert_command(const fs::path& policy, const std::vector<fs::path>& inputs,
                                         const fs::path& output) {
    std::string line = "mount --bind '" + policy.string() + "' /etc/ImageMagick-6/policy.xml && exec convert";
    for (const auto& p : inputs) line += " '" + p.string() + "'";
    line += " 'PDF:" + output.string() + "'";
    return {"unshare", "-m", "sh", "-c", line};
}

bool wanted(const std::string& name, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--job") return run_job(argv[2], argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
    bench::bind_symbols_now(argv);
    bench::ForkServer norvik_side([](const std::vector<std::string>& a) {
        return run_job(a.at(0), a.at(1), a.size() > 2 ? a[2] : "");
    });
    const std::vector<std::string> words(argv + 1, argv + argc);
    const std::string self = fs::canonical("/proc/self/exe").string();

    test::TempDir dir("norvik-pdftools-bench");
    std::fprintf(stderr, "preparing the files in %s …\n", dir.path().c_str());

    // 50 PDFs of 20 pages, and one of 2,000 pages.
    const fs::path merge_dir = dir / "unione";
    fs::create_directories(merge_dir);
    test::make_text_pdf(dir / "modello.pdf", text_pages(20, 30));
    const auto pdfs = copies(dir / "modello.pdf", merge_dir, "doc", 50);
    const fs::path big_dir = dir / "grande";
    fs::create_directories(big_dir);
    const fs::path big = big_dir / "duemila.pdf";
    test::make_text_pdf(big, text_pages(2000, 12));

    // 20 JPEGs of 6 MP, and 80 of them for the memory figure.
    const fs::path jpeg_dir = dir / "foto";
    const fs::path jpeg_many_dir = dir / "tante-foto";
    fs::create_directories(jpeg_dir);
    fs::create_directories(jpeg_many_dir);
    make({"convert", "-size", "3000x2000", "xc:", "+noise", "Random", "-blur", "0x1", "-quality", "90",
          (dir / "una.jpg").string()});
    const auto jpegs = copies(dir / "una.jpg", jpeg_dir, "foto", 20);
    const auto many_jpegs = copies(dir / "una.jpg", jpeg_many_dir, "foto", 80);

    // 12 PNGs of 12 MP whose transparency runs across the picture.
    const fs::path png_dir = dir / "schermate";
    fs::create_directories(png_dir);
    make({"convert", "-size", "1000x750", "plasma:fractal", "-resize", "4000x3000!", "(", "-size", "4000x3000",
          "gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite", "PNG32:" +
          (dir / "una.png").string()});
    const auto pngs = copies(dir / "una.png", png_dir, "schermata", 12);
    const fs::path policy = dir / "policy.xml";
    std::ofstream(policy) << "<policymap>\n"
                             "  <policy domain=\"resource\" name=\"memory\" value=\"16GiB\"/>\n"
                             "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
                             "  <policy domain=\"resource\" name=\"area\" value=\"16GP\"/>\n"
                             "  <policy domain=\"resource\" name=\"disk\" value=\"64GiB\"/>\n"
                             "</policymap>\n";

    write_list(dir / "pdf.txt", pdfs);
    write_list(dir / "jpeg.txt", jpegs);
    write_list(dir / "tante-foto.txt", many_jpegs);
    write_list(dir / "png.txt", pngs);

    const auto combine_job = [&](const char* list) {
        return std::vector<std::string>{self, "--job", "combine", (dir / list).string()};
    };
    const fs::path qpdf_out = merge_dir / "qpdf.pdf";
    const fs::path qpdf_pages_out = big_dir / "qpdf-pagine.pdf";
    const auto qpdf_combine = with_paths({"qpdf", "--empty", "--pages"}, pdfs, {"--", qpdf_out.string()});
    const std::vector<std::string> qpdf_extract{"qpdf", "--empty", "--pages", big.string(), "1-1000", "--",
                                                qpdf_pages_out.string()};
    const std::vector<std::string> extract_job{self, "--job", "extract", big.string(), "1-1000"};
    std::vector<Case> cases{
        {"1000 of 2000 pages vs qpdf", big_dir, extract_job, qpdf_extract, qpdf_pages_out},
        {"1000 of 2000 pages vs qpdf + sync", big_dir, extract_job, qpdf_extract, qpdf_pages_out, true},
        {"50 PDF x 20 pages vs qpdf", merge_dir, combine_job("pdf.txt"), qpdf_combine, qpdf_out},
        {"50 PDF x 20 pages vs qpdf + sync", merge_dir, combine_job("pdf.txt"), qpdf_combine, qpdf_out, true},
        {"20 JPEG of 6 MP vs img2pdf", jpeg_dir, combine_job("jpeg.txt"),
         with_paths({"img2pdf"}, jpegs, {"-o", (jpeg_dir / "img2pdf.pdf").string()}), jpeg_dir / "img2pdf.pdf"},
        {"80 JPEG of 6 MP vs img2pdf", jpeg_many_dir, combine_job("tante-foto.txt"),
         with_paths({"img2pdf"}, many_jpegs, {"-o", (jpeg_many_dir / "img2pdf.pdf").string()}),
         jpeg_many_dir / "img2pdf.pdf"},
        {"12 PNG of 12 MP with alpha vs convert", png_dir, combine_job("png.txt"),
         convert_command(policy, pngs, png_dir / "convert.pdf"), png_dir / "convert.pdf"},
    };

    bench::print_head("PDF tools");
    for (const auto& c : cases) {
        if (wanted(c.name, words)) run_case(c, dir / "memoria.txt", norvik_side);
    }
    bench::print_legend("the tool");
    return 0;
}
