/*
 * Table-driven checks of how numbers are read and written in Italian and English notation. Each
 * parse row runs through both readers, so one text is pinned to both meanings at once. The
 * formatting rows go the other way, from a double to text, and take the notation from the UI
 * language in force.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "chat/calc/number_format.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

// A lone separator can group thousands only after one to three digits with no leading zero and
// before exactly three: 1.234 is 1234 in Italian, while 0.500 and 1234.567 stay decimals. A
// trailing comma is dropped, but a leading one gives no value. The long run of nines must give
// none, not infinity.
TEST(ParseNumber, ItalianAndEnglishNotation) {
    struct Case {
        const char* word;
        std::optional<double> it;
        std::optional<double> en;
    };
    const auto none = std::nullopt;
    for (const auto& c : std::initializer_list<Case>{
             {"1.234", 1234, 1.234},       {"1,234", 1.234, 1234},     {"1.5", 1.5, 1.5},
             {"1,5", 1.5, 1.5},            {"0.500", 0.5, 0.5},        {"0,123", 0.123, 0.123},
             {"1.234,56", 1234.56, none},  {"1,234.56", none, 1234.56}, {"012", 12, 12},
             {"1.2.3", none, none},        {"1,2,3", none, none},      {"12.34,5", none, none},
             {"12,34.5", none, none},      {"1.000.000", 1e6, none},   {"1,000,000", none, 1e6},
             {"-5", none, none},           {",5", none, none},         {"5%", none, none},
             {"5\u20AC", none, none},      {"12,", 12, 12},            {"", none, none},
             {"1234.567", 1234.567, 1234.567},
             {"9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
              "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
              "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
              "99999999999999999999",
              none, none},
         }) {
        EXPECT_EQ(parse_number_it(c.word), c.it) << c.word;
        EXPECT_EQ(parse_number_en(c.word), c.en) << c.word;
    }
}

TEST(Grouping, DotAndCommaGroups) {
    EXPECT_TRUE(is_dot_grouped("1.234.567"));
    for (const char* no : {"0.123", "1234.567", "1.23", "1.234.", "999", ".123", "1234.000"}) EXPECT_FALSE(is_dot_grouped(no)) << no;
    EXPECT_TRUE(is_comma_grouped("12,345"));
    EXPECT_FALSE(is_comma_grouped("12,34"));
}

// -0.00004 rounds to 0 and loses its sign, while -0.00005 becomes -0.0001. 2.99996 carries into
// the integer part. 1e30 and infinity stop at 2^64 - 1, and NaN prints as 0.
TEST(FormatDecimal, FourDecimalsGroupedInTheUiLanguage) {
    struct Case {
        double v;
        const char* it;
        const char* en;
    };
    for (const auto& c : std::initializer_list<Case>{
             {1234.5, "1.234,5", "1,234.5"},     {0.1 + 0.2, "0,3", "0.3"},     {2.0 / 3, "0,6667", "0.6667"},
             {-1000000, "-1.000.000", "-1,000,000"}, {-0.00004, "0", "0"},     {-0.00005, "-0,0001", "-0.0001"},
             {2.99996, "3", "3"},                {0.99999, "1", "1"},          {999, "999", "999"},
             {0.0005, "0,0005", "0.0005"},       {1e13, "10.000.000.000.000", "10,000,000,000,000"},
             {1e30, "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
             {std::numeric_limits<double>::infinity(), "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
             {std::nan(""), "0", "0"},
         }) {
        {
            // The inner block ends this override before the English one begins, so the two never
            // overlap.
            LanguageOverride it(Language::it);
            EXPECT_EQ(format_decimal(c.v), c.it) << c.v;
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(format_decimal(c.v), c.en) << c.v;
    }
}

}  // namespace
}  // namespace norvik::chat
