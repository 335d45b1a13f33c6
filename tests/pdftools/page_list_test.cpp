// Reading the page list a person types for an extraction.
#include <gtest/gtest.h>

#include "core/language.h"
#include "pdftools/page_list.h"

namespace norvik::pdftools {
namespace {

using Ranges = std::vector<PageRange>;

class PageListTest : public ::testing::Test {
protected:
    // The expected sentences are Italian. One test below switches to English, so the language is
    // set again before each test.
    void SetUp() override { set_ui_language(Language::it); }
};

TEST_F(PageListTest, AcceptedListsGiveRangesInTheOrderTyped) {
    struct Case {
        const char* text;
        std::uint64_t count;
        Ranges ranges;
    };
    // Ranges keep the typed order and their repeats: 5,1,5 gives three of them. An open end is
    // filled from the page count, so with 9 pages "4-" is 4 to 9 and "-" is the whole document. A
    // leading page word is dropped in either case of letters, en and em dashes count as hyphens,
    // and empty parts between separators are skipped.
    const Case cases[] = {
        {"2-5", 9, {{2, 5}}},
        {"Pagine 1\u20133; 5", 9, {{1, 3}, {5, 5}}},
        {"pp. 2\u20144", 9, {{2, 4}}},
        {"5,1,5", 9, {{5, 5}, {1, 1}, {5, 5}}},
        {"3-3", 9, {{3, 3}}},
        {"4-", 9, {{4, 9}}},
        {"-", 9, {{1, 9}}},
        {"-3", 9, {{1, 3}}},
        {"+3", 9, {{3, 3}}},
        {"003", 9, {{3, 3}}},
        {"p.3", 9, {{3, 3}}},
        {"pag3", 9, {{3, 3}}},
        {"PAGES 2-4", 9, {{2, 4}}},
        {"1,,3;", 9, {{1, 1}, {3, 3}}},
        {"  7 - 9 ", 9, {{7, 9}}},
        {"pgs.1", 1, {{1, 1}}},
    };
    for (const auto& c : cases) {
        const auto got = parse_page_list(c.text, c.count, static_cast<std::int64_t>(c.count));
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.ranges) << c.text;
    }
}

TEST_F(PageListTest, EveryMistakeGetsOneSentenceNamingIt) {
    struct Case {
        const char* text;
        std::uint64_t count;
        const char* message;
    };
    // The order of the checks decides which sentence wins. "3-0" is reported for its zero, not for
    // being reversed, and with no pages "3-" becomes 3 to 0 and gets the same answer. 4294967295
    // still fits 32 bits and is only a missing page, while 4294967296 is not a valid number. The
    // quote holds just the wrong part: "1,x" quotes x, and "Pagine: 2" quotes what is left after
    // the word.
    const Case cases[] = {
        {"0", 9, "Le pagine si contano da 1."},
        {"0-3", 9, "Le pagine si contano da 1."},
        {"3-0", 9, "Le pagine si contano da 1."},
        {"5-2", 9, "«5-2»: scrivi prima la pagina più bassa."},
        {"1-12", 1, "Il PDF ha 1 pagina: la pagina 12 non c'è."},
        {"7", 3, "Il PDF ha 3 pagine: la pagina 7 non c'è."},
        {"1 3 5", 9, "«1 3 5» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"1-2-3", 9, "«1-2-3» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"Pagine: 2", 9, "«: 2» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"abc", 9, "«abc» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"p 3", 9, "«p 3» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"4294967296", 9, "«4294967296» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"4294967295", 9, "Il PDF ha 9 pagine: la pagina 4294967295 non c'è."},
        {"2\u22125", 9, "«2\u22125» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"+", 9, "«+» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"1,x", 9, "«x» non è valido: scrivi le pagine come 2-5 oppure 1,3,6."},
        {"", 9, "Scrivi le pagine da tenere, per esempio 2-5."},
        {"   ", 9, "Scrivi le pagine da tenere, per esempio 2-5."},
        {"pagine", 9, "Scrivi le pagine da tenere, per esempio 2-5."},
        {",;,", 9, "Scrivi le pagine da tenere, per esempio 2-5."},
        {"-", 0, "Le pagine si contano da 1."},
        {"3-", 0, "Le pagine si contano da 1."},
        {"2", 0, "Il PDF ha 0 pagine: la pagina 2 non c'è."},
    };
    for (const auto& c : cases) {
        const auto got = parse_page_list(c.text, c.count, static_cast<std::int64_t>(c.count));
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.message) << c.text;
    }
    // A page may send a megabyte of it: the sentence quotes its start.
    EXPECT_EQ(parse_page_list(std::string(1'000'000, 'x'), 9, 9).error(),
              "«" + std::string(64, 'x') + "…» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.");
    // The spaces inside the range are ignored when it is read, so this is 5-2 and reversed. The
    // quote keeps them, cut to 64 characters: the 5 and 63 spaces.
    EXPECT_EQ(parse_page_list("5" + std::string(1'000'000, ' ') + "-2", 9, 9).error(),
              "«5" + std::string(63, ' ') + "…»: scrivi prima la pagina più bassa.");
    // The language in force when the list is parsed picks the sentence, including its quotation
    // marks.
    set_ui_language(Language::en);
    EXPECT_EQ(parse_page_list("7", 3, 3).error(), "The PDF has 3 pages: there's no page 7.");
    EXPECT_EQ(parse_page_list("x", 3, 3).error(), "“x” isn't valid: write the pages like 2-5 or 1,3,6.");
}

// Counted in 64 bits: a list that names the same huge range again and again
// is refused before a single page is copied.
TEST_F(PageListTest, AnExtractionCopiesAtMostTenThousandPagesOrTheSourcesCount) {
    // Two passes over 5000 pages make exactly 10000, which is still allowed; the single page added
    // below makes 10001 and is refused.
    const Ranges ten_thousand{{1, 5000}, {1, 5000}};
    EXPECT_EQ(pages_copied(ten_thousand), 10000u);
    EXPECT_TRUE(check_pages_copied(ten_thousand, 5000));
    const Ranges more{{1, 5000}, {1, 5000}, {1, 1}};
    const auto refused = check_pages_copied(more, 5000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Sono troppe pagine da copiare (10001): al massimo 10000 per volta.");
    // A larger source may be copied whole once.
    EXPECT_TRUE(check_pages_copied(Ranges{{1, 20000}}, 20000));
    // A source of 20000 pages raises the limit to 20000, and one page more is over it.
    EXPECT_FALSE(check_pages_copied(Ranges{{1, 20000}, {1, 1}}, 20000));
    // 3000 × 4294967295 is 12884901885000. Cut to 32 bits it would be 4294964296, below the limit
    // of 4294967295 that this source sets, and the list would pass.
    Ranges huge(3000, PageRange{1, UINT32_MAX});
    EXPECT_EQ(pages_copied(huge), 3000ULL * UINT32_MAX);
    EXPECT_FALSE(check_pages_copied(huge, UINT32_MAX));
}

TEST_F(PageListTest, DashesAndNumbers) {
    // Only the two dashes named in the call become hyphens: the minus sign U+2212 stays in the
    // first call and is replaced in the second, where it is one of the two.
    EXPECT_EQ(normalize_dashes("2\u20135\u20146\u22127", U'\u2013', U'\u2014'), "2-5-6\u22127");
    EXPECT_EQ(normalize_dashes("2\u22125\u20136", U'\u2212', U'\u2013'), "2-5-6");
    // Spaces around the number, a plus sign and leading zeros are accepted; a minus sign is not.
    EXPECT_EQ(*parse_page_number(" 12 ", "x"), 12u);
    EXPECT_EQ(*parse_page_number("+0007", "x"), 7u);
    EXPECT_FALSE(parse_page_number("-3", " -3 "));
    // The spaces around the second argument don't reach the sentence.
    EXPECT_EQ(parse_page_number("-3", " -3 ").error(), "«-3» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.");
}

}  // namespace
}  // namespace norvik::pdftools
