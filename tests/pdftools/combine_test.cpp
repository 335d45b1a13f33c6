// Combining real files under $HOME, read back with qpdf and poppler-utils.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/language.h"
#include "extract/doc_fixtures.h"
#include "pdftools/combine.h"
#include "pdftools/pdf_fixtures.h"
#include "support/temp_dir.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;
using test::read_file;

class CombineTest : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(Language::it); }

    // Fails the test unless the call made a PDF; the PDF's path.
    fs::path made(const std::expected<PdfResult, PdfError>& r) {
        EXPECT_TRUE(r) << (r ? "" : pdf_error_text(r.error()));
        return r ? fs::path(r->path) : fs::path();
    }
    std::vector<std::string> files_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

TEST_F(CombineTest, PdfsAndAPictureBecomeOnePdfInTheGivenOrder) {
    test::make_pdf(dir / "Uno.pdf", 3, "Uno");
    test::make_jpeg(dir / "foto.jpg", 400, 300);
    test::make_pdf(dir / "Due.pdf", 2, "Due");
    const std::vector<fs::path> inputs{dir / "Uno.pdf", dir / "foto.jpg", dir / "Due.pdf"};
    std::vector<std::string> before;
    for (const auto& p : inputs) before.push_back(read_file(p));

    const auto r = build_combined_pdf(inputs);
    const fs::path pdf = made(r);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf, dir / "Uno e altri 2.pdf");
    EXPECT_EQ(r->name, "Uno e altri 2.pdf");
    EXPECT_EQ(r->folder, dir.path().filename().string());
    EXPECT_EQ(r->pages, 6u);
    EXPECT_TRUE(r->skipped.empty());
    EXPECT_EQ(test::pdf_pages(pdf), 6);
    EXPECT_EQ(test::pdf_page_texts(pdf), (std::vector<std::string>{"Uno 1", "Uno 2", "Uno 3", "", "Due 1", "Due 2"}));
    EXPECT_EQ(test::pdf_version(pdf), "1.7");
    EXPECT_TRUE(test::qpdf_finds_no_errors(pdf));
    // The digest kept for undo is the file's own.
    EXPECT_EQ(r->sha256, test::sha256_of(pdf));
    EXPECT_EQ(r->size, fs::file_size(pdf));
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(read_file(inputs[i]), before[i]) << inputs[i];
}

TEST_F(CombineTest, AJpegGoesInByteForByteOnAnUprightA4Page) {
    test::make_jpeg(dir / "Scansione.jpg", 400, 300, 6);  // stored landscape, shown portrait
    test::make_jpeg(dir / "mirrored.jpg", 400, 300, 5);   // mirrored: placed as stored
    const auto alone = build_combined_pdf(std::vector<fs::path>{dir / "Scansione.jpg"});
    const fs::path one = made(alone);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.filename(), "Scansione.pdf");
    EXPECT_EQ(alone->pages, 1u);
    EXPECT_EQ(test::embedded_jpegs(one), std::vector<std::string>{read_file(dir / "Scansione.jpg")});
    const auto sizes = test::pdf_page_sizes(one);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].first, 595.28, 0.01);
    EXPECT_NEAR(sizes[0].second, 841.89, 0.01);

    const auto both = build_combined_pdf(std::vector<fs::path>{dir / "mirrored.jpg", dir / "Scansione.jpg"});
    const fs::path two = made(both);
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(two.filename(), "mirrored e un'altra.pdf");
    const auto two_sizes = test::pdf_page_sizes(two);
    ASSERT_EQ(two_sizes.size(), 2u);
    EXPECT_NEAR(two_sizes[0].first, 841.89, 0.01) << "orientation 5 is not turned";
    EXPECT_NEAR(two_sizes[1].first, 595.28, 0.01);
    // The red picture fills the middle of the page; the margins stay white.
    EXPECT_TRUE(test::near_colour(test::page_pixel(one, 1, 0.5, 0.5), {254, 0, 0}));
    EXPECT_TRUE(test::near_colour(test::page_pixel(one, 1, 0.01, 0.5), {255, 255, 255}));
}

TEST_F(CombineTest, TransparentPngsAreLaidOverWhite) {
    test::make_alpha_png(dir / "Screenshot.png", 300, 200);
    test::make_alpha_png(dir / "altra.PNG", 300, 200);
    const auto r = build_combined_pdf(std::vector<fs::path>{dir / "Screenshot.png", dir / "altra.PNG"});
    const fs::path pdf = made(r);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.filename(), "Screenshot e un'altra.pdf");
    EXPECT_EQ(test::pdf_pages(pdf), 2);
    for (int page : {1, 2}) {
        EXPECT_TRUE(test::near_colour(test::page_pixel(pdf, page, 0.3, 0.5), {255, 255, 255})) << page;
        EXPECT_TRUE(test::near_colour(test::page_pixel(pdf, page, 0.7, 0.5), {0, 0, 255})) << page;
    }
    const auto sizes = test::pdf_page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0].first, 841.89, 0.01) << "a wide picture gets a landscape page";
}

// Every kind of PNG a person may have, decoded to the same white-backed picture.
TEST_F(CombineTest, PngsOfEveryLayoutAreRead) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> kinds{
        {"gray.png", {"-size", "40x30", "xc:gray50", "-colorspace", "Gray", "-depth", "8"}},
        {"gray16.png", {"-size", "40x30", "gradient:", "-depth", "16"}},
        {"palette.png", {"-size", "40x30", "xc:orange", "-type", "Palette", "PNG8:-"}},
        {"interlaced.png", {"-size", "40x30", "plasma:", "-interlace", "PNG"}},
        {"rgb48.png", {"-size", "40x30", "xc:green", "-depth", "16", "PNG48:-"}},
    };
    std::vector<fs::path> inputs;
    for (const auto& [name, args] : kinds) {
        std::vector<std::string> a = args;
        if (a.back() == "PNG8:-" || a.back() == "PNG48:-") {
            const std::string prefix = a.back().substr(0, a.back().size() - 1);
            a.pop_back();
            test::convert_picture(prefix + (dir / name).string(), a);
        } else {
            test::convert_picture(dir / name, a);
        }
        inputs.push_back(dir / name);
    }
    const auto r = build_combined_pdf(inputs);
    const fs::path pdf = made(r);
    ASSERT_FALSE(pdf.empty());
    EXPECT_TRUE(r->skipped.empty()) << r->skipped.front().name << ": " << r->skipped.front().reason;
    EXPECT_EQ(test::pdf_pages(pdf), 5);
    EXPECT_TRUE(test::qpdf_finds_no_errors(pdf));
    EXPECT_TRUE(test::near_colour(test::page_pixel(pdf, 3, 0.5, 0.5), {255, 165, 0}));
}

TEST_F(CombineTest, UnusableInputsAreLeftOutWithTheirReason) {
    test::make_pdf(dir / "buono.pdf", 1);
    test::make_pdf(dir / "aperto.pdf", 2);
    test::encrypt_pdf(dir / "aperto.pdf", dir / "chiuso.pdf");
    test::write_file(dir / "finto.pdf", "soltanto testo, non un PDF");
    test::make_empty_pdf(dir / "vuoto.pdf");
    test::make_alpha_png(dir / "vera.png", 20, 20);
    test::write_file(dir / "png-finto.jpg", read_file(dir / "vera.png"));
    test::write_file(dir / "troncata.png", read_file(dir / "vera.png").substr(0, 60));
    test::make_png_header_only(dir / "enorme.png", 10000, 6000);
    test::make_jpeg(dir / "zero.jpg", 10, 10);
    {
        // The frame header claims no width at all.
        std::string bytes = read_file(dir / "zero.jpg");
        const auto sof = bytes.find("\xFF\xC0");
        bytes[sof + 7] = 0;
        bytes[sof + 8] = 0;
        test::write_file(dir / "zero.jpg", bytes);
    }
    test::write_file(dir / "scan.tif", "II*");
    {
        // The frame header claims 10000 × 6000 pixels.
        std::string bytes = read_file(dir / "zero.jpg");
        const auto sof = bytes.find("\xFF\xC0");
        bytes[sof + 5] = static_cast<char>(6000 >> 8);
        bytes[sof + 6] = static_cast<char>(6000 & 0xFF);
        bytes[sof + 7] = static_cast<char>(10000 >> 8);
        bytes[sof + 8] = static_cast<char>(10000 & 0xFF);
        test::write_file(dir / "gigante.jpg", bytes);
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"chiuso.pdf", "è protetto da password"},
        {"finto.pdf", "non è un PDF leggibile"},
        {"manca.pdf", "file non trovato"},
        {"vuoto.pdf", "le sue pagine non si possono copiare"},
        {"png-finto.jpg", "non è un JPEG leggibile"},
        {"enorme.png", "non è un PNG leggibile (è troppo grande)"},
        {"zero.jpg", "è troppo grande"},
        {"gigante.jpg", "è troppo grande"},
        {"scan.tif", "non è un PDF né un'immagine PNG o JPEG"},
    };
    std::vector<fs::path> inputs;
    for (const auto& [name, reason] : expected) inputs.push_back(dir / name);
    inputs.push_back(dir / "troncata.png");
    inputs.push_back(dir / "buono.pdf");
    inputs.push_back(dir / "vera.png");

    const auto r = build_combined_pdf(inputs);
    const fs::path pdf = made(r);
    ASSERT_FALSE(pdf.empty());
    // Named after the first input that gave pages, beside it.
    EXPECT_EQ(pdf, dir / "buono e un altro.pdf");
    EXPECT_EQ(r->pages, 2u);
    ASSERT_EQ(r->skipped.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r->skipped[i].name, expected[i].first);
        EXPECT_EQ(r->skipped[i].reason, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(r->skipped.back().name, "troncata.png");
    EXPECT_TRUE(r->skipped.back().reason.starts_with("non è un PNG leggibile (")) << r->skipped.back().reason;
    set_ui_language(Language::en);
    const auto en = build_combined_pdf(std::vector<fs::path>{dir / "chiuso.pdf", dir / "vera.png"});
    ASSERT_TRUE(en);
    EXPECT_EQ(en->skipped.front().reason, "it's password-protected");
}

TEST_F(CombineTest, CallsWithoutEnoughToMergeFailWithTheirMessage) {
    test::make_pdf(dir / "buono.pdf", 1);
    test::make_pdf(dir / "aperto.pdf", 1);
    test::encrypt_pdf(dir / "aperto.pdf", dir / "chiuso.pdf");
    test::write_file(dir / "nota.txt", "x");
    struct Case {
        const char* what;
        std::vector<fs::path> inputs;
        std::string message;
    };
    const std::vector<Case> cases{
        {"nothing at all", {}, "Nessun file utilizzabile per il PDF."},
        {"nothing usable", {dir / "nota.txt"},
         "Nessun file utilizzabile per il PDF. nota.txt: non è un PDF né un'immagine PNG o JPEG"},
        {"one PDF", {dir / "buono.pdf"}, "Per unire servono almeno due PDF leggibili."},
        {"one readable PDF", {dir / "chiuso.pdf", dir / "buono.pdf"},
         "Per unire servono almeno due PDF leggibili (chiuso.pdf: è protetto da password)."},
        {"too many", std::vector<fs::path>(201, dir / "buono.pdf"), "Sono troppi file insieme: al massimo 200."},
    };
    for (const auto& c : cases) {
        const auto r = build_combined_pdf(c.inputs);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind, PdfError::Kind::Nothing) << c.what;
        EXPECT_EQ(pdf_error_text(r.error()), c.message) << c.what;
    }
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"aperto.pdf", "buono.pdf", "chiuso.pdf", "nota.txt"}))
        << "no partial PDF remains";
}

// Sizes come from the file system and headers, before anything is read.
TEST_F(CombineTest, TooMuchDataOrTooManyPngPixelsAreRefusedUpFront) {
    for (const auto& [name, size] : {std::pair{"grande.pdf", 700000000ULL}, std::pair{"media.pdf", 400000000ULL}}) {
        test::write_file(dir / name, "");
        fs::resize_file(dir / name, size);  // sparse: nothing is written
    }
    const auto big = build_combined_pdf(std::vector<fs::path>{dir / "grande.pdf", dir / "media.pdf"});
    ASSERT_FALSE(big);
    EXPECT_EQ(pdf_error_text(big.error()),
              "Sono troppi dati insieme (1,0 GB): al massimo 1,0 GB per volta. Dividi l'unione in più parti.");
    set_ui_language(Language::en);
    EXPECT_EQ(pdf_error_text(build_combined_pdf(std::vector<fs::path>{dir / "grande.pdf", dir / "media.pdf"}).error()),
              "That's too much data at once (1.0 GB): 1.0 GB at most each time. Split the merge into several parts.");
    set_ui_language(Language::it);
    std::vector<fs::path> pngs;
    for (int i = 0; i < 3; ++i) {
        pngs.push_back(dir / ("tela" + std::to_string(i) + ".png"));
        test::make_png_header_only(pngs.back(), 8000, 8000);
    }
    const auto wide = build_combined_pdf(pngs);
    ASSERT_FALSE(wide);
    EXPECT_EQ(pdf_error_text(wide.error()),
              "Le immagini PNG sono troppo grandi insieme (192 megapixel, al massimo 150): dividi l'unione in più "
              "parti.");
}

TEST_F(CombineTest, FormFieldsOfEveryCopyStayUsable) {
    test::make_form_pdf(dir / "Modulo.pdf");
    ASSERT_EQ(test::form_field_names(dir / "Modulo.pdf"), std::vector<std::string>{"nome"});
    const auto r = build_combined_pdf(std::vector<fs::path>{dir / "Modulo.pdf", dir / "Modulo.pdf"});
    const fs::path pdf = made(r);
    ASSERT_FALSE(pdf.empty());
    EXPECT_TRUE(test::qpdf_finds_no_errors(pdf));
    const auto names = test::form_field_names(pdf);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]) << "each copy has a field of its own";
}

TEST_F(CombineTest, TheNewPdfTakesTheFirstFreeName) {
    test::make_pdf(dir / "Unione.pdf", 1);
    test::make_pdf(dir / "b.pdf", 1);
    test::write_file(dir / "Unione e un altro.pdf", "x");
    test::write_file(dir / "Unione e un altro_3.pdf", "x");
    const std::vector<fs::path> inputs{dir / "Unione.pdf", dir / "b.pdf"};
    EXPECT_EQ(made(build_combined_pdf(inputs)).filename(), "Unione e un altro_2.pdf");
    EXPECT_EQ(made(build_combined_pdf(inputs)).filename(), "Unione e un altro_4.pdf");
}

// Whether the process has a file open in `folder` that is none of `inputs`:
// the new PDF being written, whatever its name (an unnamed file shows as
// "#<number> (deleted)").
bool writing_into(pid_t pid, const fs::path& folder, const std::set<fs::path>& inputs) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        if (link_ec || target.parent_path() != folder || inputs.contains(target)) continue;
        return true;
    }
    return false;
}

TEST_F(CombineTest, AMergeKilledWhileWritingLeavesNoPartialPdf) {
    // Pictures of noise go in byte for byte: a merge of tens of megabytes.
    test::convert_picture(dir / "p1.jpg", {"-size", "1800x1800", "xc:gray", "+noise", "Random", "-quality", "100"});
    std::vector<fs::path> inputs{dir / "p1.jpg"};
    for (int i = 2; i <= 6; ++i) {
        inputs.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
        fs::copy_file(inputs.front(), inputs.back());
    }
    const std::set<fs::path> input_set(inputs.begin(), inputs.end());

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        (void)build_combined_pdf(inputs);
        ::_exit(0);
    }
    // Killed as soon as it writes the new file (or, on a fast day, whenever it ended).
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!writing_into(pid, dir.path(), input_set) && std::chrono::steady_clock::now() < deadline) {
        if ((ended = ::waitpid(pid, &status, WNOHANG) == pid)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    // Whatever the moment: a name the user sees holds the whole PDF or nothing.
    int whole = 0;
    for (const auto& name : files_in(dir.path())) {
        const fs::path path = dir / name;
        if (input_set.contains(path) || name.starts_with('.')) continue;
        EXPECT_TRUE(test::qpdf_finds_no_errors(path)) << name << " is cut short";
        EXPECT_EQ(test::pdf_pages(path), 6) << name;
        ++whole;
    }
    // So the next merge takes the first name no whole PDF holds.
    EXPECT_EQ(made(build_combined_pdf(inputs)).filename(), whole == 0 ? "p1 e altre 5.pdf" : "p1 e altre 5_2.pdf");
}

}  // namespace
}  // namespace norvik::pdftools
