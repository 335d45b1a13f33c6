// Extracting pages of real PDFs under $HOME.
#include <gtest/gtest.h>

#include "core/language.h"
#include "extract/doc_fixtures.h"
#include "pdftools/extract.h"
#include "pdftools/pdf_fixtures.h"
#include "support/temp_dir.h"

namespace norvik::pdftools {
namespace {
namespace fs = std::filesystem;

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(Language::it);
        test::make_pdf(dir / "Contratto.pdf", 9);
        before = test::read_file(dir / "Contratto.pdf");
    }
    void TearDown() override {
        EXPECT_EQ(test::read_file(dir / "Contratto.pdf"), before) << "the source is only read";
        set_ui_language(Language::it);
    }
    std::size_t file_count() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }

    test::TempDir dir;
    std::string before;
};

TEST_F(ExtractTest, ChosenPagesInTheOrderTypedBecomeANewPdfBesideTheSource) {
    struct Case {
        const char* list;
        const char* name;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"2-5", "Contratto - pagine 2-5.pdf", {"Pagina 2", "Pagina 3", "Pagina 4", "Pagina 5"}},
        {"Pagine 1\u20133; 5", "Contratto - pagine 1-3,5.pdf", {"Pagina 1", "Pagina 2", "Pagina 3", "Pagina 5"}},
        {"5,1,5", "Contratto - pagine 5,1,5.pdf", {"Pagina 5", "Pagina 1", "Pagina 5"}},
        {"3", "Contratto - pagina 3.pdf", {"Pagina 3"}},
        {"8-", "Contratto - pagine 8-9.pdf", {"Pagina 8", "Pagina 9"}},
    };
    for (const auto& c : cases) {
        const auto r = extract_pages(dir / "Contratto.pdf", c.list);
        ASSERT_TRUE(r) << c.list << ": " << pdf_error_text(r.error());
        EXPECT_EQ(fs::path(r->path), dir / c.name);
        EXPECT_EQ(r->pages, c.texts.size());
        EXPECT_TRUE(r->skipped.empty());
        EXPECT_EQ(test::pdf_page_texts(r->path), c.texts) << c.list;
        EXPECT_TRUE(test::qpdf_finds_no_errors(r->path)) << c.list;
        EXPECT_EQ(test::pdf_version(r->path), "1.7");
        EXPECT_EQ(r->sha256, test::sha256_of(r->path));
    }
    set_ui_language(Language::en);
    const auto en = extract_pages(dir / "Contratto.pdf", "2-5");
    ASSERT_TRUE(en);
    EXPECT_EQ(fs::path(en->path).filename(), "Contratto - pages 2-5.pdf");
}

TEST_F(ExtractTest, TheSameListTwiceWritesTwoFiles) {
    const auto first = extract_pages(dir / "Contratto.pdf", "2-5");
    const auto second = extract_pages(dir / "Contratto.pdf", "2-5");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fs::path(first->path).filename(), "Contratto - pagine 2-5.pdf");
    EXPECT_EQ(fs::path(second->path).filename(), "Contratto - pagine 2-5_2.pdf");
}

TEST_F(ExtractTest, RefusalsLeaveNoFileBehind) {
    test::encrypt_pdf(dir / "Contratto.pdf", dir / "Chiuso.pdf");
    test::make_alpha_png(dir / "foto.png", 10, 10);
    std::string repeated;
    for (int i = 0; i < 1112; ++i) repeated += "1-9,";  // 10008 pages of a 9-page PDF
    struct Case {
        fs::path source;
        std::string list;
        std::string message;
    };
    const std::vector<Case> cases{
        {dir / "Contratto.pdf", "1,x", "«x» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {dir / "Contratto.pdf", "12", "Il PDF ha 9 pagine: la pagina 12 non c'è."},
        {dir / "Contratto.pdf", "", "Scrivi le pagine da tenere, per esempio 2-5."},
        {dir / "Contratto.pdf", repeated, "Sono troppe pagine da copiare (10008): al massimo 10000 per volta."},
        {dir / "Chiuso.pdf", "1", "Chiuso.pdf: è protetto da password."},
        {dir / "Chiuso.pdf", "abc", "Chiuso.pdf: è protetto da password."},
        {dir / "foto.png", "1", "foto.png: non è un PDF leggibile."},
        {dir / "Sparito.pdf", "1", "Sparito.pdf: file non trovato."},
    };
    const std::size_t files = file_count();
    for (const auto& c : cases) {
        const auto r = extract_pages(c.source, c.list);
        ASSERT_FALSE(r) << c.list;
        EXPECT_EQ(pdf_error_text(r.error()), c.message);
    }
    EXPECT_EQ(file_count(), files);
}

TEST_F(ExtractTest, APdfWithoutPagesAcceptsNoList) {
    test::make_empty_pdf(dir / "Vuoto.pdf");
    EXPECT_EQ(pdf_error_text(extract_pages(dir / "Vuoto.pdf", "-").error()), "Le pagine si contano da 1.");
    EXPECT_EQ(pdf_error_text(extract_pages(dir / "Vuoto.pdf", "2").error()), "Il PDF ha 0 pagine: la pagina 2 non c'è.");
}

TEST_F(ExtractTest, APageTakenTwiceKeepsItsFormFieldUsableInBothCopies) {
    test::make_form_pdf(dir / "Modulo.pdf");
    const auto r = extract_pages(dir / "Modulo.pdf", "1,1");
    ASSERT_TRUE(r) << pdf_error_text(r.error());
    EXPECT_EQ(test::pdf_pages(r->path), 2);
    EXPECT_TRUE(test::qpdf_finds_no_errors(r->path));
    const auto names = test::form_field_names(r->path);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
}

}  // namespace
}  // namespace norvik::pdftools
