/*
 * Checks the store's text rules: strict parsing of dates and times, day arithmetic, trimming, and
 * lengths in characters, with invalid UTF-8 replaced. Parsers and day arithmetic return an empty
 * result rather than a corrected value.
 */
#include <gtest/gtest.h>

#include "store/text_rules.h"

namespace norvik::store_text {
namespace {

TEST(StoreTextRules, DatesMustBeExactAndReal) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The right shape is not enough: 29 February passes in 2024, a leap year, and fails in 2023.
    for (const auto& c : std::initializer_list<Case>{{"2024-02-29", true},
                                                     {"2023-02-29", false},
                                                     {"2025-02-30", false},
                                                     {"2025-13-01", false},
                                                     {" 2025-03-01", false},
                                                     {"2025-3-01", false},
                                                     {"2025-03-01 ", false},
                                                     {"2025/03/01", false},
                                                     {"0000-01-01", true},
                                                     {"", false}}) {
        EXPECT_EQ(parse_date(c.text).has_value(), c.valid) << c.text;
    }
}

TEST(StoreTextRules, TimesMustBeTwoDigitsEach) {
    EXPECT_EQ(parse_time("09:05"), (TimeOfDay{9, 5}));
    EXPECT_EQ(parse_time("23:59"), (TimeOfDay{23, 59}));
    // "09:5 " has the right length, so each position has to be checked for a digit.
    for (const char* bad : {"9:05", "24:00", "12:60", "09-05", "09:5 ", ""}) EXPECT_FALSE(parse_time(bad)) << bad;
}

TEST(StoreTextRules, DayArithmeticCrossesMonthsAndStopsAtYearZero) {
    EXPECT_EQ(format_date(*add_days(*parse_date("2025-03-31"), -30)), "2025-03-01");
    EXPECT_EQ(format_date(*add_days(*parse_date("2024-03-01"), -1)), "2024-02-29");
    // Thirty days before 10 January of year 0 lies before the first date allowed, so there is no
    // result.
    EXPECT_FALSE(add_days(*parse_date("0000-01-10"), -30));
}

TEST(StoreTextRules, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim("\u00a0\u3000 testo\t\n"), "testo");
    EXPECT_EQ(trim("  città  "), "città");
    EXPECT_EQ(trim("\u200b"), "\u200b");  // zero-width space is not White_Space
    EXPECT_EQ(trim("   "), "");
}

TEST(StoreTextRules, LengthsCountCharactersNotBytes) {
    std::string word;
    for (int i = 0; i < 300; ++i) word += "è";
    // è takes two bytes in UTF-8, so 300 characters make 600 bytes.
    EXPECT_EQ(word.size(), 600u);
    EXPECT_EQ(char_count(word), 300u);
    EXPECT_EQ(first_chars(word, 2), "èè");
    EXPECT_EQ(first_chars("abc", 10), "abc");
}

TEST(StoreTextRules, InvalidUtf8IsReplaced) {
    // The literal is split because \xff followed directly by b would be read as one longer escape.
    EXPECT_EQ(valid_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(valid_utf8("città"), "città");
}

}  // namespace
}  // namespace norvik::store_text
