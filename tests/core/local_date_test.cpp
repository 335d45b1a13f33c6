/*
 * Checks date arithmetic and parsing at the edges of the calendar, the folding of Unicode text and
 * the wording of minute counts. A day outside years 1 to 9999, or one the calendar lacks, comes
 * back as nullopt. The wording follows the current language, so those checks run under a
 * LanguageOverride.
 */
#include <gtest/gtest.h>

#include "core/language.h"
#include "core/local_date.h"
#include "core/money.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik {
namespace {

using namespace std::chrono;

TEST(LocalDate, RepresentableDaysOnly) {
    EXPECT_EQ(add_days(Date{2025y, December, 31d}, 1), (Date{2026y, January, 1d}));
    EXPECT_EQ(add_days(Date{9999y, December, 31d}, 1), std::nullopt);
    EXPECT_EQ(add_days(Date{1y, January, 1d}, -1), std::nullopt);
    // About 13,700 years ahead, far past the year 9999.
    EXPECT_EQ(add_days(Date{2025y, March, 1d}, 5'000'000), std::nullopt);
    EXPECT_EQ(make_date(2024, 2, 29), (Date{2024y, February, 29d}));
    EXPECT_EQ(make_date(2025, 2, 29), std::nullopt);
    EXPECT_EQ(make_date(10000, 1, 1), std::nullopt);
    EXPECT_EQ(make_date(2025, 13, 1), std::nullopt);
    // Signed from the first date to the second: with no 29 February in 2025, the 27th lies two
    // days before 1 March.
    EXPECT_EQ(days_between(Date{2025y, March, 1d}, Date{2025y, February, 27d}), -2);
    // Monday is 0, so Saturday is 5.
    EXPECT_EQ(weekday_index(Date{2025y, December, 13d}), 5u);  // Saturday
    EXPECT_EQ(iso_date(Date{5y, March, 7d}), "0005-03-07");
    EXPECT_EQ(parse_iso_date("2026-03-12"), (Date{2026y, March, 12d}));
    // Each text breaks the exact ten-character form or names no valid day; "+026" has the right
    // length but a sign in place of a digit.
    for (const char* bad : {"2026-3-12", "2026-02-30", "12/03/2026", "2026-03-12 ", "0000-01-01", "+026-03-12"}) {
        EXPECT_EQ(parse_iso_date(bad), std::nullopt) << bad;
    }
    const auto now = local_now();
    EXPECT_TRUE(is_representable(now.date));
    EXPECT_LT(now.since_midnight, hours(24));
}

TEST(UnicodeFolds, DiacriticsUpperCaseAndDashes) {
    EXPECT_EQ(fold_diacritics("Perch\u00E9 citt\u00E0 \u00F1"), "Perche citta n");
    // These letters do not decompose into a base letter and a mark, so there is nothing to strip.
    EXPECT_EQ(fold_diacritics("\u00DF\u00E6\u00F8"), "\u00DF\u00E6\u00F8");
    EXPECT_EQ(fold_diacritics("plain"), "plain");
    EXPECT_EQ(to_upper_unicode("stra\u00DFe \u00E8"), "STRASSE \u00C8");
    EXPECT_EQ(normalize_dashes("10\u22123\u20132-1", U'\u2212', U'\u2013'), "10-3-2-1");
    EXPECT_EQ(normalize_dashes("a\xFF", U'\u2212', U'\u2013'), "a\xFF");  // a bad byte stays as it was
}

TEST(FormatMinutes, OneAndMany) {
    {
        LanguageOverride it(Language::it);
        EXPECT_EQ(format_minutes(1), "1 minuto");
        EXPECT_EQ(format_minutes(25), "25 minuti");
        EXPECT_EQ(format_minutes(0), "0 minuti");
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(format_minutes(1), "1 minute");
    EXPECT_EQ(format_minutes(180), "180 minutes");
}

}  // namespace
}  // namespace norvik
