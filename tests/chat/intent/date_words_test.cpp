/*
 * Checks the readers that turn words, Italian or English, into numbers, weekdays, times and dates,
 * and the functions that write dates back. The phrase readers take a list of words and a starting
 * position, and return the value with the number of words used, or nothing when the phrase does
 * not fit. That count tells a caller where to go on reading. Written dates depend on the UI
 * language, so those tests set it first.
 */
#include <gtest/gtest.h>

#include "chat/intent/date_words.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using namespace std::chrono;

std::vector<std::string> words(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(NumberWord, DigitsOrdinalsAndTheTable) {
    // Leading zeros are accepted, but four digits are not, so a year is not taken for a count. An
    // ordinal ending need not suit its number: "2st" is 2. Number words come from a fixed table in
    // lower case, which has "venticinque" but not "ventuno".
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"12", 12},      {"007", 7},           {"2025", std::nullopt}, {"3rd", 3},  {"21st", 21},
        {"2st", 2},      {"100th", std::nullopt}, {"th", std::nullopt}, {"quindici", 15},
        {"tredici", std::nullopt}, {"Un", std::nullopt}, {"un", 1}, {"quarantacinque", 45}, {"0", 0},
        {"999", 999},    {"venticinque", 25},   {"ventuno", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [w, n] : cases) EXPECT_EQ(number_word(w), n) << w;
}

TEST(WeekdayAndMonthWords, ItalianExactEnglishAnyCase) {
    // Weekdays count from Monday as 0, months from January as 1. Italian names must be whole and
    // in lower case, and are matched here without accents.
    EXPECT_EQ(weekday_word("Monday"), 0u);
    EXPECT_EQ(weekday_word("MONDAY"), 0u);
    EXPECT_EQ(weekday_word("Lunedi"), std::nullopt);
    EXPECT_EQ(weekday_word("lun"), std::nullopt);
    EXPECT_EQ(weekday_word("domenica"), 6u);
    EXPECT_EQ(weekday_word("mercoledi"), 2u);
    EXPECT_EQ(month_word("maggio"), 5u);
    EXPECT_EQ(month_word("MAY"), 5u);
    EXPECT_EQ(month_word("mag"), std::nullopt);
    EXPECT_EQ(month_word("Settembre"), std::nullopt);
    EXPECT_EQ(month_word("september"), 9u);
}

TEST(PartOfDayPhrase, PrepositionDecides) {
    struct Case {
        std::vector<std::string> w;
        std::optional<std::pair<PartOfDay, std::size_t>> out;
    };
    // The preposition belongs to the phrase and to the count of words: "at night" is accepted, "at
    // evening" is not, and a part of the day without a preposition gives nothing.
    const Case cases[] = {
        {words({"di", "sera"}), std::pair{PartOfDay::Evening, std::size_t{2}}},
        {words({"in", "the", "afternoon"}), std::pair{PartOfDay::Afternoon, std::size_t{3}}},
        {words({"at", "night"}), std::pair{PartOfDay::Night, std::size_t{2}}},
        {words({"at", "evening"}), std::nullopt},
        {words({"the", "morning"}), std::nullopt},
        {words({"di"}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(part_of_day_phrase(c.w, 0), c.out);
    // A position past the end of the list gives nothing and must not read outside it.
    EXPECT_EQ(part_of_day_phrase(words({"x"}), 5), std::nullopt);
}

TEST(MinuteWords, QuartersHalvesAndNumbers) {
    using Out = std::optional<std::pair<std::uint32_t, std::size_t>>;
    // Minutes run from 1 to 59. A following "minuti" or "minuto" is used up with the number,
    // whether or not it agrees with it. "un" needs "quarto" after it here, although number_word
    // reads it as 1.
    const std::pair<std::vector<std::string>, Out> cases[] = {
        {words({"un", "quarto"}), std::pair{15u, std::size_t{2}}},
        {words({"un"}), std::nullopt},
        {words({"tre", "minuti"}), std::pair{3u, std::size_t{2}}},
        {words({"tre", "quarti"}), std::pair{45u, std::size_t{2}}},
        {words({"mezza"}), std::pair{30u, std::size_t{1}}},
        {words({"0"}), std::nullopt},
        {words({"60"}), std::nullopt},
        {words({"uno"}), std::nullopt},
        {words({"venti", "minuto"}), std::pair{20u, std::size_t{2}}},
    };
    for (const auto& [w, out] : cases) EXPECT_EQ(minute_words(w, 0), out);
}

TEST(FinishClockTime, MenoAndE) {
    using Out = std::optional<std::pair<TimeOfDay, std::size_t>>;
    struct Case {
        std::vector<std::string> w;
        std::uint32_t hour;
        std::uint32_t minute;
        Out out;
    };
    // "meno" counts back from a full hour, so 5 less a quarter is 4:45. It gives nothing from hour
    // 0, which has no earlier hour in the day, nor when minutes are already set. After "e", words
    // that are not minutes leave the time as it was and use up no word, so "e basta" stays
    // available to the caller.
    const Case cases[] = {
        {words({"meno", "un", "quarto"}), 5, 0, std::pair{TimeOfDay{4, 45}, std::size_t{3}}},
        {words({"meno", "10"}), 5, 0, std::pair{TimeOfDay{4, 50}, std::size_t{2}}},
        {words({"meno", "un", "quarto"}), 0, 0, std::nullopt},
        {words({"meno", "quaranta"}), 5, 0, std::nullopt},
        {words({"meno", "10"}), 5, 30, std::nullopt},
        {words({"e", "mezza"}), 5, 0, std::pair{TimeOfDay{5, 30}, std::size_t{2}}},
        {words({"e", "tre", "quarti"}), 8, 0, std::pair{TimeOfDay{8, 45}, std::size_t{3}}},
        {words({"e", "basta"}), 5, 0, std::pair{TimeOfDay{5, 0}, std::size_t{0}}},
        {words({"di"}), 24, 0, std::nullopt},
        {words({}), 23, 59, std::pair{TimeOfDay{23, 59}, std::size_t{0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(finish_clock_time(c.w, 0, c.hour, c.minute), c.out);
}

TEST(IsPeriodWord, WeekdaysAndPeriods) {
    // English plurals are accepted. The Italian "pomeriggio" is not a period, though "afternoons"
    // is.
    for (const char* yes : {"giorno", "weekends", "lunedi", "Friday", "other", "afternoons"}) EXPECT_TRUE(is_period_word(yes)) << yes;
    for (const char* no : {"volta", "giornata", "pomeriggio", ""}) EXPECT_FALSE(is_period_word(no)) << no;
}

TEST(KeepFutureCandidate, TodayWithATimeMustBeLater) {
    const Date today{2025y, March, 12d};
    // The clock stands at 10:05:30, with seconds, so that a time equal to the current minute can
    // be told from a later one.
    const LocalDateTime now{today, hours(10) + minutes(5) + seconds(30)};
    const auto keep = [&](Date d, std::optional<TimeOfDay> t) { return keep_future_candidate({"x", d, t}, now).has_value(); };
    // Without a time there is nothing to compare with the clock, so today is kept.
    EXPECT_TRUE(keep(today, std::nullopt));
    EXPECT_FALSE(keep(today, TimeOfDay{10, 5}));  // the current minute has begun
    EXPECT_TRUE(keep(today, TimeOfDay{10, 6}));
    EXPECT_FALSE(keep(Date{2025y, March, 11d}, TimeOfDay{23, 0}));
    // The day is compared before the time: midnight tomorrow is kept although 0:00 is earlier than
    // 10:05 on the clock.
    EXPECT_TRUE(keep(Date{2025y, March, 13d}, TimeOfDay{0, 0}));
}

TEST(SpokenDate, BothLanguagesAtTheMomentOfTheCall) {
    const Date d{2025y, March, 12d};
    {
        LanguageOverride it(Language::it);
        EXPECT_EQ(spoken_date(d), "mercoledì 12 marzo");
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(spoken_date(d), "Wednesday 12 March");
    EXPECT_EQ(spoken_date(Date{2026y, January, 1d}), "Thursday 1 January");
}

TEST(NextCalendarLine, StepsThroughTheRangeAcrossTheYear) {
    LanguageOverride it(Language::it);
    // The call moves this offset forward itself, which is what ends the loop below. The end is not
    // included: offsets 0, 1 and 2 give three lines.
    std::int64_t first = 0;
    std::vector<std::string> lines;
    while (auto line = next_calendar_line(Date{2025y, December, 31d}, first, 3)) lines.push_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"mercoledì 31 dicembre 2025 = 2025-12-31", "giovedì 1 gennaio 2026 = 2026-01-01",
                                               "venerdì 2 gennaio 2026 = 2026-01-02"}));
    // An offset already at the end gives no line.
    std::int64_t empty = 5;
    EXPECT_EQ(next_calendar_line(Date{2025y, December, 31d}, empty, 5), std::nullopt);
    std::int64_t edge = 0;
    EXPECT_EQ(next_calendar_line(Date{9999y, December, 31d}, edge, 3), "venerdì 31 dicembre 9999 = 9999-12-31");
    EXPECT_EQ(next_calendar_line(Date{9999y, December, 31d}, edge, 3), std::nullopt);  // the days after cannot be represented
    // The offset jumps to the end instead of stopping at 1, so a loop over the range finishes at
    // once.
    EXPECT_EQ(edge, 3);
}

}  // namespace
}  // namespace norvik::chat
