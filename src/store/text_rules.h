#pragma once
// The archive's rules for the texts it is handed: strict dates and times of
// day, Unicode white-space trimming and lengths counted in characters.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvik::store_text {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// Exactly "YYYY-MM-DD" with a real calendar date (no 30 February).
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
// Exactly "HH:MM", 00:00 to 23:59.
std::optional<TimeOfDay> parse_time(std::string_view text);
std::string format_date(std::chrono::year_month_day date);
// `date` moved by `days`; none when the result leaves the years 0 to 9999.
std::optional<std::chrono::year_month_day> add_days(std::chrono::year_month_day date, int days);

// A user's text as it is kept: control characters (C0 but tab and line
// feed, DEL, C1) removed, and a carriage return before a line feed too. No
// field of a form holds them; an archive or a page that sends one would
// otherwise store what no list shows.
std::string without_controls(std::string_view text);
// Without Unicode White_Space at either end.
std::string_view trim(std::string_view text);
// Characters (code points) of UTF-8 text; a stray byte counts as one.
std::size_t char_count(std::string_view text);
// The first `n` characters.
std::string_view first_chars(std::string_view text, std::size_t n);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace norvik::store_text
