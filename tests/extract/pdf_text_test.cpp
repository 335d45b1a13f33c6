#include <gtest/gtest.h>

#include <thread>

#include "extract/doc_fixtures.h"
#include "extract/extract_text.h"
#include "support/temp_dir.h"

namespace norvik::extract {
namespace {

class PdfText : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-pdf"};

    std::filesystem::path five_pages() {
        const auto path = dir / "cinque.pdf";
        make_pages(path, 5);
        return path;
    }
    static void make_pages(const std::filesystem::path& path, int n) {
        std::vector<std::vector<std::string>> pages;
        for (int i = 1; i <= n; ++i) pages.push_back({"Pagina " + std::to_string(i)});
        test::make_text_pdf(path, pages);
    }
};

TEST_F(PdfText, ReadsTheTextLayerPageByPage) {
    const auto path = dir / "Fattura.PDF";
    test::make_text_pdf(path, {{"Fattura numero 42", "Totale 1.234,50 euro"}, {"Seconda pagina"}});
    const auto got = extract_text(path, 6000, 2);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->pages, 2u);
    EXPECT_NE(got->text.find("Fattura numero 42\nTotale 1.234,50 euro"), std::string::npos) << got->text;
    EXPECT_NE(got->text.find("Seconda pagina"), std::string::npos) << got->text;
    EXPECT_EQ(got->text.find('\r'), std::string::npos);
    EXPECT_TRUE(has_enough_text(got->text));
}

// Pages are joined by one LF; an empty page adds one only after some text. Nothing
// of the PDF library's own page marks stays in the text or counts toward max_chars.
TEST_F(PdfText, PagesAreJoinedByOneLineFeed) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> pages;
        std::uint64_t max_chars;
        std::string text;
        std::uint32_t pages_read;
    };
    const Case cases[] = {
        {"two lines, then a page", {{"A", "B"}, {"C"}}, 6000, "A\nB\nC", 2},
        {"an empty first page", {{}, {"C"}}, 6000, "C", 2},
        {"an empty last page", {{"A"}, {}}, 6000, "A\n", 2},
        {"an empty page between", {{"A"}, {}, {"C"}}, 6000, "A\n\nC", 3},
        {"only empty pages", {{}, {}}, 6000, "", 2},
        {"an empty page does not count toward the limit", {{}, {"C"}, {"D"}}, 1, "C", 2},
        {"the page that reaches the limit still counts", {{"AB"}, {"C"}}, 2, "AB", 1},
    };
    for (const auto& c : cases) {
        const auto path = dir / "pagine.pdf";
        test::make_text_pdf(path, c.pages);
        const auto got = extract_text(path, c.max_chars, 5);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->text, c.text) << c.what;
        EXPECT_EQ(got->pages, c.pages_read) << c.what;
    }
}

TEST_F(PdfText, StopsAtMaxPages) {
    const auto got = extract_text(five_pages(), 6000, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 2u);
    EXPECT_NE(got->text.find("Pagina 1"), std::string::npos);
    EXPECT_NE(got->text.find("Pagina 2"), std::string::npos);
    EXPECT_EQ(got->text.find("Pagina 3"), std::string::npos);
}

TEST_F(PdfText, ZeroPagesStillOpensTheDocument) {
    const auto got = extract_text(five_pages(), 6000, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 0u);
    EXPECT_EQ(got->text, "");

    const auto plain = dir / "chiaro.pdf";
    const auto locked = dir / "chiuso.pdf";
    make_pages(plain, 1);
    test::encrypt_pdf(plain, locked);
    const auto refused = extract_text(locked, 6000, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ExtractErrorKind::Protected);
}

TEST_F(PdfText, StopsOnThePageThatReachesMaxChars) {
    const auto got = extract_text(five_pages(), 3, 5);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 1u);
    EXPECT_EQ(got->text, "Pag");
}

TEST_F(PdfText, FewerPagesThanAskedForGiveWhatThereIs) {
    const auto got = extract_text(five_pages(), 6000, 30);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 5u);
}

TEST_F(PdfText, UnreadableFilesAreDamaged) {
    test::write_file(dir / "foto.pdf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    test::write_file(dir / "rotto.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\ngarbage without end");
    test::write_file(dir / "vuoto.pdf", "");
    for (const char* name : {"foto.pdf", "rotto.pdf", "vuoto.pdf"}) {
        const auto got = extract_text(dir / name, 6000, 2);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().display(), "file danneggiato: il PDF non è leggibile") << name;
    }
}

TEST_F(PdfText, AScanHasNoUsableText) {
    const auto path = dir / "scansione.pdf";
    test::make_scanned_pdf(path, {{"Fattura numero 42 della ditta"}});
    const auto got = extract_text(path, 6000, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pages, 1u);
    EXPECT_FALSE(has_enough_text(got->text));
}

// A document that outlasts its time budget is stopped rather than holding a worker.
TEST_F(PdfText, OverTheTimeBudgetFailsAsUnreadable) {
    const auto got = extract_text(five_pages(), 6000, 5, std::chrono::seconds(0));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "file danneggiato: il PDF non è leggibile");
}

// The tidy-up, a chat attachment and the PC search may read PDFs at the same time;
// each reading has its own Poppler document, so no lock is shared between them.
TEST_F(PdfText, ReadingsOnSeveralThreadsAgree) {
    const auto path = five_pages();
    const auto expected = extract_text(path, 6000, 5);
    ASSERT_TRUE(expected);
    std::vector<std::string> texts(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    const auto got = extract_text(path, 6000, 5);
                    texts[t] = got ? got->text : "errore";
                    if (!got || got->text != expected->text) return;
                }
            });
        }
    }
    for (const auto& text : texts) EXPECT_EQ(text, expected->text);
}

}  // namespace
}  // namespace norvik::extract
