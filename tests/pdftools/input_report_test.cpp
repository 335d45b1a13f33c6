// What the PDF tools page learns about each file it was given.
#include <gtest/gtest.h>

#include "core/language.h"
#include "extract/doc_fixtures.h"
#include "pdftools/input_report.h"
#include "pdftools/pdf_fixtures.h"
#include "support/temp_dir.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;

// Fills a temporary folder with one file for each outcome, inspects the whole list in a single
// call and compares the reports with the expected rows by position. The language is set to Italian
// first because the expected problem texts are Italian.
TEST(InspectTest, EachPathGetsItsKindPagesOrProblem) {
    set_ui_language(Language::it);
    test::TempDir dir;
    test::make_pdf(dir / "Tre.PDF", 3);
    test::encrypt_pdf(dir / "Tre.PDF", dir / "Chiuso.pdf");
    test::write_file(dir / "testo.pdf", "non sono un PDF");
    test::write_file(dir / "finta.png", "non sono un'immagine");
    test::write_file(dir / "lettera.docx", "x");
    test::make_empty_pdf(dir / "Vuoto.pdf");
    fs::create_directory(dir / "cartella.png");
    struct Row {
        std::string name;
        InputKind kind;
        std::optional<std::uint32_t> pages;
        std::optional<std::string> problem;
    };
    // Sparito.pdf and via.jpeg are not created, and a folder with a picture's extension counts as
    // not found too. finta.png has no problem although its bytes are no image, so the content of a
    // picture is not judged at this stage. Vuoto.pdf reports 0 pages, which differs from no page
    // count. Tre.PDF appears twice and must get two reports.
    const std::vector<Row> rows{
        {"Tre.PDF", InputKind::pdf, 3, std::nullopt},
        {"Chiuso.pdf", InputKind::pdf, std::nullopt, "Chiuso.pdf: è protetto da password."},
        {"testo.pdf", InputKind::pdf, std::nullopt, "testo.pdf: non è un PDF leggibile."},
        {"Sparito.pdf", InputKind::pdf, std::nullopt, "Sparito.pdf: file non trovato."},
        {"finta.png", InputKind::image, std::nullopt, std::nullopt},
        {"via.jpeg", InputKind::image, std::nullopt, "via.jpeg: file non trovato."},
        {"cartella.png", InputKind::image, std::nullopt, "cartella.png: file non trovato."},
        {"lettera.docx", InputKind::other, std::nullopt, "lettera.docx: non è un PDF né un'immagine PNG o JPEG."},
        {"Vuoto.pdf", InputKind::pdf, 0, std::nullopt},
        {"Tre.PDF", InputKind::pdf, 3, std::nullopt},
    };
    std::vector<fs::path> paths;
    std::vector<std::string> texts;
    for (const auto& r : rows) {
        paths.push_back(dir / r.name);
        texts.push_back((dir / r.name).string());
    }
    // The doubled slash makes this text differ from the matching entry in paths, so the path check
    // below can only pass if the report copies the text.
    texts.back() = dir.path().string() + "//Tre.PDF";  // the page's own spelling comes back unchanged
    const auto got = inspect_inputs(paths, texts);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(got[i].path, texts[i]);
        EXPECT_EQ(got[i].name, rows[i].name);
        EXPECT_EQ(got[i].kind, rows[i].kind) << rows[i].name;
        EXPECT_EQ(got[i].pages, rows[i].pages) << rows[i].name;
        EXPECT_EQ(got[i].problem, rows[i].problem) << rows[i].name;
    }
    // The path is pasted in without JSON escaping, which holds as long as the temporary folder's
    // name needs none.
    EXPECT_EQ(to_json(got[0]).dump(), R"({"path":")" + texts[0] + R"(","name":"Tre.PDF","kind":"pdf","pages":3,"problem":null})");
    // Row 7 is lettera.docx: the kind "other" is written as null in the JSON.
    EXPECT_EQ(to_json(got[7]).dump().find(R"("kind":null,"pages":null)") != std::string::npos, true);
    EXPECT_TRUE(inspect_inputs({}, {}).empty());
}

}  // namespace
}  // namespace norvik::pdftools
