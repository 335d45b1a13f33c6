#pragma once
// Calendar dates and the local clock as the chat's readers take them: plain
// proleptic Gregorian days without a time zone, years 1 to 9999, and "now" read
// once from the system's local time and then handed around.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvik {

// The calendar date of the local time zone.
std::chrono::year_month_day local_today();

using Date = std::chrono::year_month_day;

struct TimeOfDay {
    std::uint8_t hour = 0;    // 0..23
    std::uint8_t minute = 0;  // 0..59
    auto operator<=>(const TimeOfDay&) const = default;
    std::chrono::minutes since_midnight() const { return std::chrono::minutes(hour * 60 + minute); }
};

struct LocalDateTime {
    Date date;
    std::chrono::nanoseconds since_midnight{0};  // seconds and fractions included
};

// The local date and time of the system clock (localtime_r).
LocalDateTime local_now();

// A valid day of the years 1 to 9999.
bool is_representable(const Date& d);

// The day that lies `days` later (earlier when negative); none outside the years 1 to 9999.
std::optional<Date> add_days(const Date& d, std::int64_t days);

// Days from `from` to `to` (negative when `to` is earlier).
std::int64_t days_between(const Date& from, const Date& to);

// 0 = Monday ... 6 = Sunday.
unsigned weekday_index(const Date& d);

// A date from its numbers when it names a real day of the years 1 to 9999.
std::optional<Date> make_date(std::int64_t year, std::int64_t month, std::int64_t day);

// "%Y-%m-%d".
std::string iso_date(const Date& d);

// Reads exactly "YYYY-MM-DD" (four, two and two ASCII digits) naming a representable day.
std::optional<Date> parse_iso_date(std::string_view text);

}  // namespace norvik
