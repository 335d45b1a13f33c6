#pragma once
// The small word readers the chat's date and time rules share: numbers,
// weekdays, months, parts of the day and clock times in Italian and English,
// and the writers that turn a date back into words. Words arrive normalised
// (lower case, accents folded); each reader compares whole words only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/local_date.h"

namespace norvik::chat {

using WordList = std::span<const std::string>;

enum class PartOfDay { Morning, Afternoon, Evening, Night };

// "12", "007", "3rd", "quindici" ...; 1 to 3 digits only, so a year is no number word.
std::optional<std::uint32_t> number_word(std::string_view word);

// The year a date writes with the digits `written` worth `value`: one or two
// digits are a year from 2000 on (25 is 2025), more digits the year as
// written (125 is 125, 0001 is the year 1).
std::uint64_t year_as_written(std::string_view written, std::uint64_t value);

// 0 = Monday ... 6 = Sunday. English names with ASCII case ignored.
std::optional<unsigned> weekday_word(std::string_view word);

// 1 = January ... 12 = December; full names only.
std::optional<unsigned> month_word(std::string_view word);

// The English full names alone, ASCII case ignored: English puts the month before the day.
std::optional<unsigned> english_month_word(std::string_view word);

std::optional<PartOfDay> part_of_day_word(std::string_view word);

// "di sera", "in the afternoon", "at night" at position i: the part and the position after it.
std::optional<std::pair<PartOfDay, std::size_t>> part_of_day_phrase(WordList words, std::size_t i);

// Minutes written at position i ("un quarto", "mezza", "10 minuti"): the minutes and the words used.
std::optional<std::pair<std::uint32_t, std::size_t>> minute_words(WordList words, std::size_t i);

// Reads "meno un quarto" or "e mezza" after an hour: the time and the position after the words used.
std::optional<std::pair<TimeOfDay, std::size_t>> finish_clock_time(WordList words, std::size_t i, std::uint32_t hour,
                                                                   std::uint32_t minute);

// A word that, after "ogni" or "every", makes a request repeat (a weekday, "giorno", "week" ...).
bool is_period_word(std::string_view word);

struct ReminderCandidate {
    std::string text;
    Date date;
    std::optional<TimeOfDay> time;
    bool operator==(const ReminderCandidate&) const = default;
};

// The candidate when it lies after now (a day with no time counts all day), else none.
std::optional<ReminderCandidate> keep_future_candidate(ReminderCandidate candidate, const LocalDateTime& now);

// "lunedì 12 marzo" / "Monday 12 March" in the current UI language.
std::string spoken_date(const Date& date);

// The weekday and month names of the current UI language.
std::string_view weekday_name_of(unsigned weekday);
std::string_view month_name_of(unsigned month);

// One line "lunedì 12 marzo 2025 = 2025-03-12" for the next offset of [first, end)
// from `base`, skipping days that cannot be represented; none when the range is used up.
std::optional<std::string> next_calendar_line(const Date& base, std::int64_t& first, std::int64_t end);

}  // namespace norvik::chat
