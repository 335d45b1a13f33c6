#pragma once
// Dates read out of a question (relative days, feasts, slash dates, a day and a
// month in either order) and written back in words, with Easter and the Italian
// national holidays the working-day rule needs.
#include <optional>
#include <string>
#include <string_view>

#include "chat/intent/date_words.h"
#include "core/local_date.h"

namespace norvik::chat {

enum class Direction { Forward, Back };

struct FoundDate {
    std::size_t first = 0;      // the expression's first word
    std::optional<Date> date;   // none: numbers that name no real day
    std::size_t after = 0;      // the position after the words it used
};

// The first date expression from position `start`, or none.
std::optional<FoundDate> find_date(WordList words, std::size_t start, const Date& today, Direction direction);

// The expression only when it begins exactly at `at`.
std::optional<FoundDate> date_at(WordList words, std::size_t at, const Date& today, Direction direction);

// A day and a month given their year: forward the next time it comes (today
// included), back the last time it came; none when no year within eight has it.
std::optional<Date> resolve_day_month(const Date& today, unsigned month, unsigned day, std::optional<int> year,
                                      Direction direction);

// Full month names, then "jan" ... "dec" and "sept".
std::optional<unsigned> month_or_abbreviation(std::string_view word);

// One or two digits, an ordinal suffix allowed ("12th"); 0 to 99.
std::optional<unsigned> day_number(std::string_view word);

Date easter_sunday(int year);

bool is_national_holiday(const Date& date);

// "il 12 marzo 2025", "l'8 marzo 2025", "il 1° marzo 2025" / "12 March 2025".
std::string date_phrase(const Date& date);

// "lunedì 12 marzo 2025" / "Monday 12 March 2025".
std::string long_date_text(const Date& date);

// "lunedì" / "Monday".
std::string weekday_name(const Date& date);

// The first character in its full upper-case mapping.
std::string capitalize_first(std::string_view text);

}  // namespace norvik::chat
