// The real Tesseract with the system's Italian and English data.
#include <gtest/gtest.h>

#include "core/unicode_text.h"
#include "extract/doc_fixtures.h"
#include "extract/ocr/ocr.h"
#include "extract/ocr/picture.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

// Lowercases both sides before searching, so "Fattura" on the page matches "fattura" in the list.
// It is a substring search: a word also counts when it sits inside a longer one.
bool contains_word(const std::string& text, std::string_view word) {
    return to_lower_unicode(text).find(to_lower_unicode(word)) != std::string::npos;
}

class OcrRecognition : public ::testing::Test {
protected:
    void SetUp() override {
        const auto langs = ocr_available_languages();
        // Skipping in SetUp keeps the test body from running, so a machine with fewer than two
        // languages reports a skip, not a failure.
        if (langs.size() < 2) GTEST_SKIP() << "Tesseract with ita and eng is not installed";
    }
    test::TempDir dir{"norvik-ocr-real"};
};

TEST_F(OcrRecognition, ReadsAnItalianAndAnEnglishLine) {
    struct Case {
        OcrLanguage lang;
        std::string line;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {OcrLanguage::It, "Fattura della società Luce Viva: totale da pagare entro marzo",
         {"fattura", "società", "luce", "viva", "totale", "pagare", "entro", "marzo"}},
        {OcrLanguage::En, "The quick brown fox jumps over the lazy dog",
         {"quick", "brown", "fox", "jumps", "over", "lazy", "dog"}},
    };
    for (const auto& c : cases) {
        const auto png = dir / "riga.png";
        test::make_text_png(png, {c.line});
        const auto image = load_picture(png);
        // ASSERT leaves the whole test, because *image has no value after a failure; the cases
        // still to come are then not run.
        ASSERT_TRUE(image) << image.error().display();
        const auto text = run_ocr_thread(*image, {c.lang});
        ASSERT_TRUE(text) << text.error().display();
        // EXPECT goes on after a miss, so one run names every word not recognised.
        for (const auto word : c.words) EXPECT_TRUE(contains_word(*text, word)) << word << " in: " << *text;
    }
}

TEST_F(OcrRecognition, ReadsAScannedPdf) {
    const auto pdf = dir / "scansione.pdf";
    test::make_scanned_pdf(pdf, {{"Verbale della riunione del consiglio"}, {"Seconda pagina del verbale"}});
    const auto got = ocr_pdf(pdf, {OcrLanguage::It, OcrLanguage::En}, 6000, 2, {.pdf_helper_folder = test::pdf_helper_folder()});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->pages, 2u);
    EXPECT_TRUE(contains_word(got->text, "riunione")) << got->text;
    // "Seconda" is printed on the second page only, so finding it shows that page's text reached
    // the result.
    EXPECT_TRUE(contains_word(got->text, "seconda")) << got->text;
}

}  // namespace
}  // namespace norvik::extract
