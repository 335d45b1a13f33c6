/*
 * Checks how dates are found in running text and written back as phrases. Text is split into
 * words, find_date searches them from a given index, and a small wrapper folds its outcomes into
 * one value that the tests can compare. The direction decides which year a date without one
 * belongs to. The remaining tests cover the parts on their own: Easter, holidays, year choice,
 * small readers and phrase writers.
 */
#include <gtest/gtest.h>

#include "chat/calc/dates_in_words.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using namespace std::chrono;

// Splits at single blanks, so two in a row would yield an empty word, while one at the very end
// adds nothing. The pieces are copied into strings and do not depend on the text passed in.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto space = text.find(' ', pos);
        out.emplace_back(text.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos));
        if (space == std::string_view::npos) break;
        pos = space + 1;
    }
    return out;
}

// Keeps three outcomes apart: a date, an empty optional for a date that was found but does not
// exist, such as 31/4, and the zero date when no date was found.
std::optional<Date> first(std::string_view text, Date today, Direction d = Direction::Forward) {
    const auto w = words(text);
    const auto f = find_date(w, 0, today, d);
    if (!f) return Date{};  // "no expression": year 0 marks it apart from "invalid"
    return f->date;
}

constexpr Date kNoExpression{};

TEST(FindDate, SlashDatesInBothDirections) {
    const Date t{2025y, March, 13d};
    // On 13 March, 12/3 has just passed, so looking forward gives next year and looking back gives
    // this one. Today itself matches in both directions.
    EXPECT_EQ(first("12/3", t), (Date{2026y, March, 12d}));
    EXPECT_EQ(first("12/3", t, Direction::Back), (Date{2025y, March, 12d}));
    EXPECT_EQ(first("13/3", t), t);
    EXPECT_EQ(first("13/3", t, Direction::Back), t);
    const Date m1{2025y, March, 1d};
    EXPECT_EQ(first("29/2", m1), (Date{2028y, February, 29d}));
    EXPECT_EQ(first("31/4", m1), std::nullopt);  // found, invalid
    // Two digits mean this century, but three are the year as written, so 125 is not 2025.
    EXPECT_EQ(first("12/3/25", m1), (Date{2025y, March, 12d}));
    EXPECT_EQ(first("1/1/125", m1), (Date{125y, January, 1d}));
    // Four numbers in a row and a half-numeric piece are not dates. The search passes over both
    // and goes on to 5/6.
    EXPECT_EQ(first("1/2/3/4 e 12/ab poi 5/6", m1), (Date{2025y, June, 5d}));
    EXPECT_EQ(first("niente qui", m1), kNoExpression);
}

TEST(FindDate, WordsFeastsAndRanges) {
    const Date t{2025y, March, 13d};
    EXPECT_EQ(first("primo maggio", t), (Date{2025y, May, 1d}));
    EXPECT_EQ(first("il 12th of march 2025", t), (Date{2025y, March, 12d}));
    EXPECT_EQ(first("march 12", t), (Date{2026y, March, 12d}));
    EXPECT_EQ(first("dec 25 2025", t), (Date{2025y, December, 25d}));
    // "Set" is too common a word to stand for a month here, while "sept" is accepted.
    EXPECT_EQ(first("set 3", t), kNoExpression);
    EXPECT_EQ(first("sept 3", t), (Date{2025y, September, 3d}));
    EXPECT_EQ(first("domani", t), (Date{2025y, March, 14d}));
    EXPECT_EQ(first("ieri", t), (Date{2025y, March, 12d}));
    EXPECT_EQ(first("happy new year", t), (Date{2026y, January, 1d}));
    EXPECT_EQ(first("natale", Date{2025y, December, 25d}), (Date{2025y, December, 25d}));
    EXPECT_EQ(first("natale", Date{2025y, December, 25d}, Direction::Back), (Date{2025y, December, 25d}));
    EXPECT_EQ(first("31 febbraio", t), std::nullopt);

    // The 12 borrows its month from the words after it, yet the search resumes right behind the
    // number, at index 2, so the second date is still there to be read. Both are resolved against
    // today separately: 12 March has passed and becomes 2026, 15 March stays in 2025. The pair is
    // not put in order here.
    const auto w = words("dal 12 al 15 marzo");
    const auto a = find_date(w, 0, t, Direction::Forward);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->date, (Date{2026y, March, 12d}));
    EXPECT_EQ(a->after, 2u);
    const auto b = find_date(w, a->after, t, Direction::Forward);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->date, (Date{2025y, March, 15d}));
}

TEST(FindDate, Easter) {
    // Easter moves, so the next one has to be computed for its own year. On this Monday the Sunday
    // is already past and leads to 2026, while "pasquetta" is today.
    const Date easter_monday_2025{2025y, April, 21d};
    EXPECT_EQ(first("pasqua", easter_monday_2025), (Date{2026y, April, 5d}));
    EXPECT_EQ(first("pasquetta", easter_monday_2025), easter_monday_2025);
    EXPECT_EQ(first("easter monday", easter_monday_2025, Direction::Back), easter_monday_2025);
    EXPECT_EQ(first("pasqua", easter_monday_2025, Direction::Back), (Date{2025y, April, 20d}));
    EXPECT_EQ(easter_sunday(2024), (Date{2024y, March, 31d}));
    EXPECT_EQ(easter_sunday(2025), (Date{2025y, April, 20d}));
    EXPECT_EQ(easter_sunday(2026), (Date{2026y, April, 5d}));
}

TEST(NationalHolidays, FixedDaysEasterAndTheNewFourthOfOctober) {
    // The fourth of October counts from 2026 on, so the answer depends on the year as well as the
    // day.
    EXPECT_FALSE(is_national_holiday(Date{2025y, October, 4d}));
    EXPECT_TRUE(is_national_holiday(Date{2026y, October, 4d}));
    EXPECT_TRUE(is_national_holiday(Date{2025y, April, 21d}));
    EXPECT_FALSE(is_national_holiday(Date{2025y, November, 2d}));
    EXPECT_TRUE(is_national_holiday(Date{2025y, December, 26d}));
    EXPECT_TRUE(is_national_holiday(Date{2025y, June, 2d}));
}

TEST(ResolveDayMonth, EightYearsAtMost) {
    const Date t{2025y, March, 1d};
    // Arguments are month, then day. Without a year the search needs room for leap days, which can
    // lie eight years apart, as in 2096 and 2104.
    EXPECT_EQ(resolve_day_month(t, 2, 29, {}, Direction::Back), (Date{2024y, February, 29d}));
    EXPECT_EQ(resolve_day_month(t, 13, 1, {}, Direction::Forward), std::nullopt);
    EXPECT_EQ(resolve_day_month(t, 2, 30, {}, Direction::Forward), std::nullopt);
    // A given year wins over the direction: 1999 is kept even when looking forward.
    EXPECT_EQ(resolve_day_month(t, 5, 1, 1999, Direction::Forward), (Date{1999y, May, 1d}));
    // The next 1 January would fall in the year 10000, so there is no result.
    EXPECT_EQ(resolve_day_month(Date{9999y, December, 31d}, 1, 1, {}, Direction::Forward), std::nullopt);
}

TEST(DayNumberAndMonths, Readers) {
    EXPECT_EQ(day_number("12th"), 12u);
    EXPECT_EQ(day_number("1st"), 1u);
    // This only reads one or two digits with an optional ending; whether the month has such a day
    // is decided elsewhere.
    EXPECT_EQ(day_number("99"), 99u);
    EXPECT_EQ(day_number("100"), std::nullopt);
    EXPECT_EQ(day_number("st"), std::nullopt);
    EXPECT_EQ(month_or_abbreviation("mar"), 3u);
    EXPECT_EQ(month_or_abbreviation("gen"), std::nullopt);
    EXPECT_EQ(month_or_abbreviation("October"), 10u);
}

TEST(DateWriters, PhrasesInBothLanguages) {
    {
        LanguageOverride it(Language::it);
        // Italian shortens the article before a vowel sound, as in "otto" and "undici", so 8 and
        // 11 take l' where 12 takes il.
        EXPECT_EQ(date_phrase(Date{2025y, May, 8d}), "l'8 maggio 2025");
        EXPECT_EQ(date_phrase(Date{2025y, March, 11d}), "l'11 marzo 2025");
        EXPECT_EQ(date_phrase(Date{2026y, January, 1d}), "il 1\u00B0 gennaio 2026");
        EXPECT_EQ(date_phrase(Date{2025y, March, 12d}), "il 12 marzo 2025");
        EXPECT_EQ(long_date_text(Date{2025y, March, 12d}), "mercoledì 12 marzo 2025");
        EXPECT_EQ(weekday_name(Date{2025y, March, 12d}), "mercoledì");
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(date_phrase(Date{2025y, March, 1d}), "1 March 2025");
    EXPECT_EQ(long_date_text(Date{2025y, March, 12d}), "Wednesday 12 March 2025");
    EXPECT_EQ(capitalize_first(""), "");
    EXPECT_EQ(capitalize_first("il 12 marzo 2025"), "Il 12 marzo 2025");
    // Upper case works on a whole character, not a byte: one letter may become two, and an
    // accented one is changed as a unit.
    EXPECT_EQ(capitalize_first("\u00DF!"), "SS!");
    EXPECT_EQ(capitalize_first("\u00E8 oggi"), "\u00C8 oggi");
}

}  // namespace
}  // namespace norvik::chat
