// Document reading side by side with the standard tools, in one run, both
// sides as processes timed from their start to their exit. Norvik's side is a
// child of a small server forked as the bench starts, holding the reading
// code as the running app does, that reads the document exactly as the app
// does (`extract_bench --job …` reads it as a program of its own, for perf).
// A program of its own would first load this bench's libraries, which no
// user waits for: that start is printed once beside the figures. A PDF is
// read by a helper process that the app keeps between documents: the plain
// PDF rows start it, as a drop's first document does; the rows "helper
// running" time the reading alone, the helper started before the timing.
//   PDF text of 2 pages, 6,000 characters   vs  pdftotext -l 2
//   PDF text of 100 pages                   vs  pdftotext -l 100
//   OCR of one A4 page (PNG)                vs  tesseract, as installed and with OMP_THREAD_LIMIT=1
//   OCR of a 5-page scanned PDF             vs  tesseract on a list of the 5 pages as PNGs at 200 dpi
//                                               (rendered beforehand: the tool does not pay for the
//                                               rendering Norvik does), as installed and with
//                                               OMP_THREAD_LIMIT=1 (its OpenMP threads spin on a
//                                               busy machine: a run can take minutes there)
//   DOCX of 200 pages                       vs  unzip -p of its main part (inflating alone, a floor)
// Rounds alternate which side goes first. Each row gives per-call p50 and p99
// and the ratio of each round (Norvik / tool: below 1 Norvik is faster).
// Figures, not pass/fail.
//
//   extract_bench [case words…]   (a case runs when its name holds every word; all without)
// Environment: NORVIK_BENCH_ROUNDS (rounds of every case, default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "extract/doc_fixtures.h"
#include "extract/extract_text.h"
#include "extract/ocr/ocr.h"
#include "extract/ocr/picture.h"
#include "fork_server.h"
#include "machine_load.h"
#include "side_by_side.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik;

std::string lorem_line(int page, int line) {
    static const char* words[] = {"fattura", "cliente", "importo", "scadenza", "documento", "riunione", "contratto",
                                  "servizio", "pagamento", "ufficio", "relazione", "progetto"};
    std::string out = "Riga " + std::to_string(line + 1) + " della pagina " + std::to_string(page + 1) + ":";
    for (int w = 0; w < 9; ++w) out += std::string(" ") + words[(page * 7 + line * 3 + w) % 12];
    return out;
}

std::vector<std::vector<std::string>> lorem_pages(int pages, int lines) {
    std::vector<std::vector<std::string>> out(pages);
    for (int p = 0; p < pages; ++p) {
        for (int l = 0; l < lines; ++l) out[p].push_back(lorem_line(p, l));
    }
    return out;
}

// ---- One call of Norvik's, as a program of its own ----

int run_job(const std::string& kind, const fs::path& file, const std::string& arg) {
    const auto helper = test::pdf_helper_folder();
    if (kind == "pdf") {
        const auto pages = static_cast<std::uint32_t>(std::stoul(arg));
        const std::uint64_t chars = pages <= 2 ? 6000 : std::uint64_t{1} << 40;
        const auto text = extract::extract_text(file, chars, pages, helper);
        return text && text->pages >= 1 ? 0 : 1;
    }
    if (kind == "ocr-picture") {
        const auto image = extract::load_picture(file);
        return image && extract::run_ocr_thread(*image, {extract::OcrLanguage::It}) ? 0 : 1;
    }
    if (kind == "ocr-scan") {
        extract::OcrPdfOptions options;
        options.pdf_helper_folder = helper;
        // Every page is read, however busy the machine: the figure is the time of the whole scan.
        options.time_budget = std::chrono::minutes(30);
        const auto text = extract::ocr_pdf(file, {extract::OcrLanguage::It}, std::uint64_t{1} << 40,
                                           static_cast<std::uint32_t>(std::stoul(arg)), options);
        return text && text->pages == std::stoul(arg) ? 0 : 1;
    }
    if (kind == "docx") {
        const std::uint64_t chars = arg == "whole" ? std::uint64_t{1} << 40 : 6000;
        return extract::extract_text(file, chars, 2) ? 0 : 1;
    }
    if (kind == "start") return 0;  // the start of a program of its own, alone
    return 2;
}

struct Case {
    std::string name;
    std::vector<std::string> norvik;
    std::vector<std::string> tool;
    std::vector<std::string> tool_env = {};
    // The PDF helper already running, as from a drop's second document on:
    // the job reads the document once before the timing, then again.
    bool helper_running = false;
};

bool wanted(const std::string& name, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--job") return run_job(argv[2], argv[3], argc > 4 ? argv[4] : "");
    bench::bind_symbols_now(argv);
    bench::ForkServer norvik_side(
        [](const std::vector<std::string>& a) { return run_job(a.at(0), a.at(1), a.size() > 2 ? a[2] : ""); });
    const std::vector<std::string> words(argv + 1, argv + argc);
    const std::string self = fs::canonical("/proc/self/exe").string();

    test::TempDir dir{"norvik-bench"};
    const fs::path pdf = dir / "cento-pagine.pdf";
    const fs::path invoice = dir / "fattura.pdf";  // two pages: what the tidy-up reads most
    const fs::path page = dir / "pagina.png";
    const fs::path scan = dir / "scansione.pdf";
    const fs::path docx = dir / "duecento-pagine.docx";
    const auto pages = lorem_pages(100, 36);
    test::make_text_pdf(pdf, pages);
    test::make_text_pdf(invoice, {pages[0], pages[1]});
    test::make_text_png(page, pages[0]);
    test::make_scanned_pdf(scan, {pages[0], pages[1], pages[2], pages[3], pages[4]});
    std::vector<std::string> paragraphs;
    for (int p = 0; p < 200; ++p) {
        for (int l = 0; l < 40; ++l) paragraphs.push_back(lorem_line(p, l));
    }
    test::make_docx(docx, test::docx_body(paragraphs));
    // The scan's pages as the tool reads them: PNGs at the resolution Norvik renders.
    const fs::path scan_pages = dir / "pagine";
    fs::create_directories(scan_pages);
    if (!bench::time_process({"pdftoppm", "-r", "200", "-png", scan.string(), (scan_pages / "p").string()})) {
        std::fprintf(stderr, "pdftoppm is missing\n");
        return 1;
    }
    std::vector<fs::path> pngs;
    for (const auto& e : fs::directory_iterator(scan_pages)) pngs.push_back(e.path());
    std::sort(pngs.begin(), pngs.end());
    {
        std::ofstream list(dir / "pagine.txt");
        for (const auto& p : pngs) list << p.string() << '\n';
    }

    const std::vector<Case> cases{
        {"PDF 2 pages, 6000 chars vs pdftotext", {self, "--job", "pdf", invoice.string(), "2"},
         {"pdftotext", "-l", "2", invoice.string(), "-"}},
        {"PDF 100 pages vs pdftotext", {self, "--job", "pdf", pdf.string(), "100"},
         {"pdftotext", "-l", "100", pdf.string(), "-"}},
        {"PDF 2 pp, helper running vs pdftotext", {self, "--job", "pdf", invoice.string(), "2"},
         {"pdftotext", "-l", "2", invoice.string(), "-"}, {}, true},
        {"PDF 100 pp, helper running vs pdftotext", {self, "--job", "pdf", pdf.string(), "100"},
         {"pdftotext", "-l", "100", pdf.string(), "-"}, {}, true},
        {"OCR 1 page vs tesseract", {self, "--job", "ocr-picture", page.string()},
         {"tesseract", page.string(), "stdout", "-l", "ita"}},
        {"OCR 1 page vs tesseract, 1 thread", {self, "--job", "ocr-picture", page.string()},
         {"tesseract", page.string(), "stdout", "-l", "ita"}, {"OMP_THREAD_LIMIT=1"}},
        {"OCR scan of 5 pages vs tesseract", {self, "--job", "ocr-scan", scan.string(), "5"},
         {"tesseract", (dir / "pagine.txt").string(), "stdout", "-l", "ita"}},
        {"OCR scan of 5 pages vs tesseract, 1 thread", {self, "--job", "ocr-scan", scan.string(), "5"},
         {"tesseract", (dir / "pagine.txt").string(), "stdout", "-l", "ita"}, {"OMP_THREAD_LIMIT=1"}},
        {"DOCX 200 pages, 6000 chars vs unzip -p", {self, "--job", "docx", docx.string(), "6000"},
         {"unzip", "-p", docx.string(), "word/document.xml"}},
        {"DOCX 200 pages, whole vs unzip -p", {self, "--job", "docx", docx.string(), "whole"},
         {"unzip", "-p", docx.string(), "word/document.xml"}},
    };
    bench::RoundPlan plan;
    if (const char* r = std::getenv("NORVIK_BENCH_ROUNDS")) plan.rounds = std::max(1, std::atoi(r));
    std::printf("load average at the start: %s\n", bench::load_average().c_str());
    bench::print_head("document reading");
    for (const auto& c : cases) {
        if (!wanted(c.name, words)) continue;
        // The job's arguments after the program and "--job".
        const std::vector<std::string> job(c.norvik.begin() + 2, c.norvik.end());
        const auto result = bench::run_side_by_side(
            plan,
            [&]() -> std::optional<double> {
                if (c.helper_running) {
                    const auto read = [&] { return run_job(job.at(0), job.at(1), job.at(2)); };
                    return bench::time_forked_after([&] { return read() == 0; }, read);
                }
                const auto timed = norvik_side.time(job);
                if (!timed) return std::nullopt;
                return timed->ms;
            },
            [&] { return bench::time_process(c.tool, c.tool_env); });
        bench::print_row(c.name, result);
    }
    bench::print_legend("the tool");
    // What a program of its own would add to every row of Norvik's side.
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i) {
        if (const auto ms = bench::time_process({self, "--job", "start", "-"})) starts.push_back(*ms);
    }
    std::printf("not in the figures: this bench started as a program of its own takes %.0f ms (median of %zu) "
                "before it reads anything\n",
                bench::percentile(starts, 0.5), starts.size());
    std::printf("load average at the end: %s\n", bench::load_average().c_str());
    return 0;
}
