/*
 * Turns the system clock and plain numbers or text into calendar days and back. Arithmetic goes
 * through chr::sys_days, a count of days, so month lengths and leap years need no code here.
 * parse_iso_date hands its numbers to make_date, which decides whether they name a real day.
 */
#include "core/local_date.h"

#include <ctime>

#include <fmt/format.h>

namespace norvik {

namespace chr = std::chrono;

std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        // When the local conversion fails, the UTC date stands in, which near midnight can differ
        // from the local one by a day.
        return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    }
    return {std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
            std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

LocalDateTime local_now() {
    // One clock reading feeds both the date and the time, so they can't fall on different sides of
    // midnight.
    const auto now = chr::system_clock::now();
    const std::time_t secs = chr::system_clock::to_time_t(now);
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    const auto fraction = now - chr::system_clock::from_time_t(secs);
    LocalDateTime out;
    out.date = Date{chr::year(tm.tm_year + 1900), chr::month(static_cast<unsigned>(tm.tm_mon + 1)),
                    chr::day(static_cast<unsigned>(tm.tm_mday))};
    // This is the wall-clock reading, not elapsed time: at 15:00 it is 15 hours even on a day that
    // skipped one.
    out.since_midnight = chr::hours(tm.tm_hour) + chr::minutes(tm.tm_min) + chr::seconds(tm.tm_sec) +
                         chr::duration_cast<chr::nanoseconds>(fraction);
    return out;
}

bool is_representable(const Date& d) {
    return d.ok() && static_cast<int>(d.year()) >= 1 && static_cast<int>(d.year()) <= 9999;
}

std::optional<Date> add_days(const Date& d, std::int64_t days) {
    // Beyond this no result can be representable; the bound keeps the sum exact.
    if (!is_representable(d) || days > 4'000'000 || days < -4'000'000) return std::nullopt;
    // Even from year 9999 the bound leads only to about year 20950, which chr::year still holds,
    // so the next check sees the true year.
    const Date r{chr::sys_days(d) + chr::days(days)};
    if (!is_representable(r)) return std::nullopt;
    return r;
}

std::int64_t days_between(const Date& from, const Date& to) {
    return (chr::sys_days(to) - chr::sys_days(from)).count();
}

unsigned weekday_index(const Date& d) {
    return chr::weekday(chr::sys_days(d)).iso_encoding() - 1;
}

std::optional<Date> make_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Ranges are checked before the narrowing casts: as an int, year 4294969320 would wrap to
    // 2024.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const Date d{chr::year(static_cast<int>(year)), chr::month(static_cast<unsigned>(month)),
                 chr::day(static_cast<unsigned>(day))};
    // Catches what the ranges let through, such as 30 February.
    if (!d.ok()) return std::nullopt;
    return d;
}

std::string iso_date(const Date& d) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

std::optional<Date> parse_iso_date(std::string_view t) {
    // The length test comes first, so the fixed positions read below exist.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    const auto num = [&](std::size_t at, std::size_t len) -> std::optional<int> {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const auto y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (!y || !m || !d) return std::nullopt;
    return make_date(*y, *m, *d);
}

}  // namespace norvik
