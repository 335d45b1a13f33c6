// Document reading side by side with the standard tools, in one run:
//   PDF text of 100 pages   vs  pdftotext
//   OCR of one A4 page      vs  tesseract (as installed, and with OMP_THREAD_LIMIT=1)
//   DOCX of 200 pages       vs  unzip -p of its main part (inflating alone, a floor)
// Prints Google Benchmark's table, then the ratios (tool time / Norvik time: above 1
// means Norvik is faster), then per-call p50 and p99 of the PDF cases, the two
// sides interleaved call by call so that a busy machine weighs on both alike.
// Figures, not pass/fail.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "extract/doc_fixtures.h"
#include "run_quiet.h"
#include "extract/extract_text.h"
#include "extract/ocr/ocr.h"
#include "extract/ocr/picture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik;

struct Fixtures {
    test::TempDir dir{"norvik-bench"};
    fs::path pdf = dir / "cento-pagine.pdf";
    fs::path page = dir / "pagina.png";
    fs::path docx = dir / "duecento-pagine.docx";
    fs::path invoice = dir / "fattura.pdf";  // two pages: what the tidy-up reads most
};
Fixtures* fixtures = nullptr;

std::string lorem_line(int page, int line) {
    static const char* words[] = {"fattura", "cliente", "importo", "scadenza", "documento", "riunione", "contratto",
                                  "servizio", "pagamento", "ufficio", "relazione", "progetto"};
    std::string out = "Riga " + std::to_string(line + 1) + " della pagina " + std::to_string(page + 1) + ":";
    for (int w = 0; w < 9; ++w) out += std::string(" ") + words[(page * 7 + line * 3 + w) % 12];
    return out;
}

void make_fixtures() {
    fixtures = new Fixtures();
    std::vector<std::vector<std::string>> pages(100);
    for (int p = 0; p < 100; ++p) {
        for (int l = 0; l < 36; ++l) pages[p].push_back(lorem_line(p, l));
    }
    test::make_text_pdf(fixtures->pdf, pages);
    test::make_text_pdf(fixtures->invoice, {pages[0], pages[1]});
    std::vector<std::string> lines;
    for (int l = 0; l < 30; ++l) lines.push_back(lorem_line(0, l));
    test::make_text_png(fixtures->page, lines);
    std::vector<std::string> paragraphs;
    for (int p = 0; p < 200; ++p) {
        for (int l = 0; l < 40; ++l) paragraphs.push_back(lorem_line(p, l));
    }
    test::make_docx(fixtures->docx, test::docx_body(paragraphs));
}

bool run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
    return norvik::bench::run_quiet(argv, extra_env);
}

void BM_PdfText_Norvik(benchmark::State& state) {
    for (auto _ : state) {
        auto text = extract::extract_text(fixtures->pdf, std::uint64_t{1} << 40, 100, test::pdf_helper_folder());
        if (!text || text->pages != 100) state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(text);
    }
}
void BM_PdfText_pdftotext(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool({"pdftotext", "-l", "100", fixtures->pdf.string(), "-"})) state.SkipWithError("pdftotext failed");
    }
}

void BM_Ocr_Norvik(benchmark::State& state) {
    for (auto _ : state) {
        auto image = extract::load_picture(fixtures->page);
        auto text = image ? extract::run_ocr_thread(*image, {extract::OcrLanguage::It})
                          : std::expected<std::string, extract::OcrError>(std::unexpected(image.error()));
        if (!text) state.SkipWithError("recognition failed");
        benchmark::DoNotOptimize(text);
    }
}
void BM_Ocr_tesseract(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool({"tesseract", fixtures->page.string(), "stdout", "-l", "ita"})) state.SkipWithError("tesseract failed");
    }
}
void BM_Ocr_tesseract_one_thread(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool({"tesseract", fixtures->page.string(), "stdout", "-l", "ita"}, {"OMP_THREAD_LIMIT=1"})) {
            state.SkipWithError("tesseract failed");
        }
    }
}

void BM_Docx_Norvik_6000_chars(benchmark::State& state) {
    for (auto _ : state) {
        auto text = extract::extract_text(fixtures->docx, 6000, 2);
        if (!text) state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(text);
    }
}
void BM_Docx_Norvik_whole(benchmark::State& state) {
    for (auto _ : state) {
        auto text = extract::extract_text(fixtures->docx, std::uint64_t{1} << 40, 2);
        if (!text) state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(text);
    }
}
void BM_Docx_unzip(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool({"unzip", "-p", fixtures->docx.string(), "word/document.xml"})) state.SkipWithError("unzip not available");
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double milliseconds_of(const std::function<bool()>& call) {
    const auto start = std::chrono::steady_clock::now();
    if (!call()) {
        std::fprintf(stderr, "a call failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// `count` calls of each side, alternating, after one warm-up call of each.
void per_call(const char* what, int count, const std::function<bool()>& ours, const std::function<bool()>& tool) {
    milliseconds_of(ours);
    milliseconds_of(tool);
    std::vector<double> n, t;
    for (int i = 0; i < count; ++i) {
        n.push_back(milliseconds_of(ours));
        t.push_back(milliseconds_of(tool));
    }
    std::printf("%s, %d calls each\n", what, count);
    std::printf("  Norvik     p50 %8.2f ms  p99 %8.2f ms\n", percentile(n, .5), percentile(n, .99));
    std::printf("  standard   p50 %8.2f ms  p99 %8.2f ms\n", percentile(t, .5), percentile(t, .99));
    std::printf("  ratio standard / Norvik: p50 %.2f, p99 %.2f\n", percentile(t, .5) / percentile(n, .5),
                percentile(t, .99) / percentile(n, .99));
}

void per_call_pdf_text() {
    std::printf("\nper call (p50, p99)\n");
    per_call(
        "PDF text, 2 pages, 6000 chars, vs pdftotext -l 2", 300,
        [] {
            auto text = extract::extract_text(fixtures->invoice, 6000, 2, test::pdf_helper_folder());
            return text && text->pages >= 1;
        },
        [] { return run_tool({"pdftotext", "-l", "2", fixtures->invoice.string(), "-"}); });
    per_call(
        "PDF text, 100 pages, whole, vs pdftotext", 200,
        [] {
            auto text = extract::extract_text(fixtures->pdf, std::uint64_t{1} << 40, 100, test::pdf_helper_folder());
            return text && text->pages == 100;
        },
        [] { return run_tool({"pdftotext", "-l", "100", fixtures->pdf.string(), "-"}); });
}

BENCHMARK(BM_PdfText_Norvik)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PdfText_pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Ocr_Norvik)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ocr_tesseract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ocr_tesseract_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Docx_Norvik_6000_chars)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Docx_Norvik_whole)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Docx_unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Keeps every result's time per iteration, for the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (!run.error_occurred) seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_ratio(const RatioReporter& r, const char* what, const char* tool, const char* ours, double goal) {
    const auto t = r.seconds.find(tool);
    const auto n = r.seconds.find(ours);
    if (t == r.seconds.end() || n == r.seconds.end()) {
        std::printf("%-44s  not measured\n", what);
        return;
    }
    const double ratio = t->second / n->second;
    std::printf("%-44s  %6.2f  (goal >= %.2f)\n", what, ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    make_fixtures();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nspeed relative to the standard tool (tool time / Norvik time)\n");
    print_ratio(reporter, "PDF text, 100 pages, vs pdftotext", "BM_PdfText_pdftotext", "BM_PdfText_Norvik", 0.9);
    print_ratio(reporter, "OCR of one page vs tesseract", "BM_Ocr_tesseract", "BM_Ocr_Norvik", 0.9);
    print_ratio(reporter, "OCR of one page vs tesseract, one thread", "BM_Ocr_tesseract_one_thread", "BM_Ocr_Norvik", 0.9);
    print_ratio(reporter, "DOCX 200 pages, whole, vs unzip -p alone", "BM_Docx_unzip", "BM_Docx_Norvik_whole", 0.0);
    print_ratio(reporter, "DOCX 200 pages, 6000 chars, vs unzip -p", "BM_Docx_unzip", "BM_Docx_Norvik_6000_chars", 0.0);
    per_call_pdf_text();
    benchmark::Shutdown();
    delete fixtures;
    return 0;
}
