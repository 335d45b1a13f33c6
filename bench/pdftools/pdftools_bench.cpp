// The PDF tools side by side with the standard tools, in one run:
//   pdf_combine of 50 PDFs of 20 pages   vs  qpdf --empty --pages … --
//   20 JPEGs to one PDF                  vs  img2pdf
//   80 JPEGs (four times the data)       vs  img2pdf: the memory stays flat
//   12 PNGs of 12 MP with transparency   vs  ImageMagick convert (a merge takes
//                                            at most 150 megapixels of PNG)
//   1,000 pages extracted from 2,000     vs  qpdf in.pdf --pages . 1-1000 --
// Rounds alternate Norvik and the tool; each prints per-call p50 and p99, the
// ratio of the medians (tool / Norvik: above 1 means Norvik is faster) and
// the peak resident memory of one call of each in a process of its own
// (GNU time's figure: a child of this large process would report this
// process's memory too). Figures, not pass/fail.
//
//   pdftools_bench [--rounds-scale X]     (X multiplies every case's rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extract/doc_fixtures.h"
#include "pdftools/combine.h"
#include "pdftools/extract.h"
#include "pdftools/pdf_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik;
using Clock = std::chrono::steady_clock;

struct Spawned {
    bool ok = false;
    double seconds = 0;
};

// Runs a program (its output collected and dropped); whether it succeeded and its time.
Spawned spawn_and_wait(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    try {
        const auto run = test::run_tool(argv);
        return {run.status == 0, std::chrono::duration<double>(Clock::now() - start).count()};
    } catch (const std::exception&) {
        return {};  // the program is not installed
    }
}

// The peak resident memory of one run of a command line, in KiB.
long peak_memory_kib(const std::vector<std::string>& argv, const fs::path& report) {
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report.string()};
    timed.insert(timed.end(), argv.begin(), argv.end());
    if (!spawn_and_wait(timed).ok) return -1;
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// ---- One call of Norvik's, for a process of its own (peak memory) ----

std::vector<fs::path> read_list(const fs::path& file) {
    std::ifstream in(file);
    std::vector<fs::path> paths;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) paths.emplace_back(line);
    }
    return paths;
}

int run_job(const std::string& kind, const std::string& a, const std::string& b) {
    if (kind == "combine") {
        const auto r = pdftools::build_combined_pdf(read_list(a));
        if (!r) return 1;
        fs::remove(r->path);
        return 0;
    }
    if (kind == "extract") {
        const auto r = pdftools::extract_pages(a, b);
        if (!r) return 1;
        fs::remove(r->path);
        return 0;
    }
    return 2;
}

// ---- The cases ----

struct Case {
    std::string name;
    int rounds = 10;
    std::function<bool()> norvik;            // one call, its output removed
    std::vector<std::string> norvik_job;     // the same call as a job of this program
    std::vector<std::string> tool;           // the tool's command line
    fs::path tool_output;
};

struct Row {
    std::string name;
    int rounds = 0;
    double n50 = 0, n99 = 0, t50 = 0, t99 = 0;
    long n_kib = 0, t_kib = 0;
    bool failed = false;
};

Row run_case(const Case& c, double scale, const fs::path& report) {
    Row row{c.name};
    row.rounds = std::max(1, static_cast<int>(c.rounds * scale));
    std::vector<double> norvik, tool;
    // One warm-up of each fills the page cache with the inputs.
    row.failed = !c.norvik() || !spawn_and_wait(c.tool).ok;
    for (int i = 0; i < row.rounds && !row.failed; ++i) {
        const auto start = Clock::now();
        row.failed = !c.norvik();
        norvik.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        const Spawned t = spawn_and_wait(c.tool);
        row.failed = row.failed || !t.ok;
        tool.push_back(t.seconds);
        fs::remove(c.tool_output);
    }
    row.n50 = percentile(norvik, 0.5);
    row.n99 = percentile(norvik, 0.99);
    row.t50 = percentile(tool, 0.5);
    row.t99 = percentile(tool, 0.99);
    row.n_kib = peak_memory_kib(c.norvik_job, report);
    row.t_kib = peak_memory_kib(c.tool, report);
    fs::remove(c.tool_output);
    return row;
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

bool make(const std::vector<std::string>& argv) { return spawn_and_wait(argv).ok; }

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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--job") return run_job(argv[2], argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
    double scale = 1.0;
    if (argc >= 3 && std::string(argv[1]) == "--rounds-scale") scale = std::atof(argv[2]);
    const std::string self = fs::canonical("/proc/self/exe").string();

    test::TempDir dir("norvik-pdftools-bench");
    std::fprintf(stderr, "preparing the files in %s …\n", dir.path().c_str());

    // 50 PDFs of 20 pages, and one of 2,000 pages.
    const fs::path merge_dir = dir / "unione";
    fs::create_directories(merge_dir);
    test::make_text_pdf(merge_dir / "modello.pdf", text_pages(20, 30));
    const auto pdfs = copies(merge_dir / "modello.pdf", merge_dir, "doc", 50);
    fs::remove(merge_dir / "modello.pdf");
    const fs::path big = dir / "duemila.pdf";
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

    const auto combine = [](const std::vector<fs::path>& inputs) {
        return [inputs] {
            const auto r = pdftools::build_combined_pdf(inputs);
            if (!r) return false;
            fs::remove(r->path);
            return true;
        };
    };
    write_list(dir / "pdf.txt", pdfs);
    write_list(dir / "jpeg.txt", jpegs);
    write_list(dir / "tante-foto.txt", many_jpegs);
    write_list(dir / "png.txt", pngs);

    std::vector<Case> cases;
    cases.push_back({"pdf_combine, 50 PDF × 20 pagine", 30, combine(pdfs),
                     {self, "--job", "combine", (dir / "pdf.txt").string()},
                     with_paths({"qpdf", "--empty", "--pages"}, pdfs, {"--", (dir / "qpdf.pdf").string()}),
                     dir / "qpdf.pdf"});
    cases.push_back({"20 JPEG da 6 MP", 30, combine(jpegs), {self, "--job", "combine", (dir / "jpeg.txt").string()},
                     with_paths({"img2pdf"}, jpegs, {"-o", (dir / "img2pdf.pdf").string()}), dir / "img2pdf.pdf"});
    cases.push_back({"80 JPEG da 6 MP", 10, combine(many_jpegs),
                     {self, "--job", "combine", (dir / "tante-foto.txt").string()},
                     with_paths({"img2pdf"}, many_jpegs, {"-o", (dir / "img2pdf.pdf").string()}), dir / "img2pdf.pdf"});
    cases.push_back({"12 PNG da 12 MP con alfa", 5, combine(pngs), {self, "--job", "combine", (dir / "png.txt").string()},
                     convert_command(policy, pngs, dir / "convert.pdf"), dir / "convert.pdf"});
    cases.push_back({"1000 pagine estratte da 2000", 30,
                     [big] {
                         const auto r = pdftools::extract_pages(big, "1-1000");
                         if (!r) return false;
                         fs::remove(r->path);
                         return true;
                     },
                     {self, "--job", "extract", big.string(), "1-1000"},
                     {"qpdf", big.string(), "--pages", ".", "1-1000", "--", (dir / "qpdf-pagine.pdf").string()},
                     dir / "qpdf-pagine.pdf"});

    std::printf("%-34s %6s %10s %10s %10s %10s %8s %12s %12s\n", "caso", "giri", "norvik p50", "norvik p99",
                "tool p50", "tool p99", "rapporto", "RSS norvik", "RSS tool");
    for (const auto& c : cases) {
        const Row r = run_case(c, scale, dir / "memoria.txt");
        std::printf("%-34s %6d %9.3fs %9.3fs %9.3fs %9.3fs %7.2fx %9ld MiB %9ld MiB%s\n", r.name.c_str(), r.rounds,
                    r.n50, r.n99, r.t50, r.t99, r.n50 > 0 ? r.t50 / r.n50 : 0.0, r.n_kib / 1024, r.t_kib / 1024,
                    r.failed ? "  (non riuscito)" : "");
        std::fflush(stdout);
    }
    std::printf("rapporto = tempo del tool / tempo di Norvik (sopra 1: Norvik più veloce); "
                "RSS = picco di memoria di una chiamata in un processo a sé\n");
    return 0;
}
