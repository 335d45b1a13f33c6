/*
 * Finds dates in a word list and places them on the calendar, and words dates for the replies. A
 * search goes from word to word and tries fixed names first, then slash dates, then a day and
 * month in either order. Its result has two levels: none means no date expression was found, while
 * a result without a date means the words have the shape of one but name no real day. Dates
 * without a year are placed around today in the direction the caller gives. Feast names and the
 * holiday test share one Easter calculation.
 */
#include "chat/calc/dates_in_words.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/language.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

namespace chr = std::chrono;

std::string_view word_at(WordList words, std::size_t i) { return i < words.size() ? std::string_view(words[i]) : ""; }

bool four_digits(std::string_view w) {
    return w.size() == 4 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs a word that passed four_digits, as it reads four characters without checking them.
int year_of(std::string_view four) { return (four[0] - '0') * 1000 + (four[1] - '0') * 100 + (four[2] - '0') * 10 + (four[3] - '0'); }

std::optional<Date> with_year(int year, unsigned month, unsigned day) { return make_date(year, month, day); }

std::optional<Date> easter_near(const Date& today, Direction direction, int extra_days) {
    const int year = static_cast<int>(today.year());
    const auto on = [&](int y) -> std::optional<Date> {
        if (y < 1 || y > 9999) return std::nullopt;
        return add_days(easter_sunday(y), extra_days);
    };
    auto d = on(year);
    // The shifted day is compared, not Easter itself. With Easter on 20 April 2025 and today 21
    // April, a forward search gives today for "pasquetta" but 5 April 2026 for "pasqua".
    if (direction == Direction::Forward && (!d || *d < today)) d = on(year + 1);
    if (direction == Direction::Back && (!d || *d > today)) d = on(year - 1);
    return d;
}

// Splits a slash word into 1..4-digit numbers; none when a piece is anything else.
std::optional<std::vector<unsigned>> slash_pieces(std::string_view w) {
    std::vector<unsigned> pieces;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t slash = w.find('/', pos);
        const std::string_view piece = w.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        // An empty piece comes from a leading, trailing or doubled slash and refuses the whole
        // word. The limit of four digits also keeps v from overflowing.
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        unsigned v = 0;
        for (const char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        pieces.push_back(v);
        if (slash == std::string_view::npos) return pieces;
        pos = slash + 1;
    }
}

// The expression that begins at position i, if any.
std::optional<FoundDate> expression_at(WordList words, std::size_t i, const Date& today, Direction direction) {
    const std::string_view w = word_at(words, i);
    const std::string_view next = word_at(words, i + 1);
    // Wraps a hit even when d is none, so "31/2" is reported as a date that doesn't exist instead
    // of being skipped. The after position tells the caller where the next search can begin.
    const auto found = [&](std::optional<Date> d, std::size_t after) { return FoundDate{i, d, after}; };
    if (w == "now" || w == "oggi" || w == "today") return found(today, i + 1);
    if (w == "domani" || w == "tomorrow") return found(add_days(today, 1), i + 1);
    if (w == "dopodomani") return found(add_days(today, 2), i + 1);
    if (w == "ieri" || w == "yesterday") return found(add_days(today, -1), i + 1);
    if (w == "new" && (next == "year" || next == "years")) return found(resolve_day_month(today, 1, 1, {}, direction), i + 2);
    if (w == "natale" || w == "christmas" || w == "xmas") return found(resolve_day_month(today, 12, 25, {}, direction), i + 1);
    if (w == "capodanno") return found(resolve_day_month(today, 1, 1, {}, direction), i + 1);
    if (w == "befana" || w == "epifania" || w == "epiphany") return found(resolve_day_month(today, 1, 6, {}, direction), i + 1);
    if (w == "ferragosto") return found(resolve_day_month(today, 8, 15, {}, direction), i + 1);
    if (w == "halloween") return found(resolve_day_month(today, 10, 31, {}, direction), i + 1);
    // Has to come before the plain Easter test, which would match the first word alone and give
    // the Sunday.
    if ((w == "pasqua" || w == "easter") && next == "monday") return found(easter_near(today, direction, 1), i + 2);
    if (w == "pasqua" || w == "easter") return found(easter_near(today, direction, 0), i + 1);
    if (w == "pasquetta") return found(easter_near(today, direction, 1), i + 1);

    if (w.find('/') != std::string_view::npos) {
        const auto pieces = slash_pieces(w);
        if (!pieces) return std::nullopt;
        if (pieces->size() == 3) {
            // The day comes first: 3/4/2025 is 3 April. The year is passed as text too, because
            // "25" and "0025" both parse to 25.
            const auto year = year_as_written(w.substr(w.rfind('/') + 1), (*pieces)[2]);
            return found(with_year(static_cast<int>(year), (*pieces)[1], (*pieces)[0]), i + 1);
        }
        if (pieces->size() == 2) return found(resolve_day_month(today, (*pieces)[1], (*pieces)[0], {}, direction), i + 1);
        return std::nullopt;
    }

    if (const auto month = month_or_abbreviation(w)) {
        if (const auto day = day_number(next)) {
            const std::string_view year = word_at(words, i + 2);
            if (four_digits(year)) return found(with_year(year_of(year), *month, *day), i + 3);
            return found(resolve_day_month(today, *month, *day, {}, direction), i + 2);
        }
    }

    // A number alone is no date; it needs a month beside it. Its size isn't checked here, so "45
    // marzo" is found as a date that doesn't exist.
    std::optional<unsigned> day = w == "primo" ? std::optional<unsigned>(1) : day_number(w);
    if (!day) return std::nullopt;
    std::size_t m = i + 1;
    if (word_at(words, m) == "of") ++m;
    if (const auto month = month_or_abbreviation(word_at(words, m))) {
        const std::string_view year = word_at(words, m + 1);
        if (four_digits(year)) return found(with_year(year_of(year), *month, *day), m + 2);
        return found(resolve_day_month(today, *month, *day, {}, direction), m + 1);
    }
    // "dal 12 al 15 marzo": the first day with the month of the second; the second is found by the next search.
    if (next == "e" || next == "a" || next == "al" || next == "to" || next == "and") {
        // Word i + 2 must be the second day and i + 3 the month, so a year at i + 4 holds for the
        // first day too: "12 al 15 marzo 2026" gives 12 March 2026 here.
        if (day_number(word_at(words, i + 2))) {
            if (const auto month = month_or_abbreviation(word_at(words, i + 3))) {
                const std::string_view year = word_at(words, i + 4);
                if (four_digits(year)) return found(with_year(year_of(year), *month, *day), i + 1);
                return found(resolve_day_month(today, *month, *day, {}, direction), i + 1);
            }
        }
    }
    return std::nullopt;
}

constexpr std::string_view kMonthIt[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                         "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::string_view kMonthEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

}  // namespace

// Stops at the first expression even when it names no real day, so callers must test the inner
// date before using it.
std::optional<FoundDate> find_date(WordList words, std::size_t start, const Date& today, Direction direction) {
    for (std::size_t i = start; i < words.size(); ++i) {
        if (auto f = expression_at(words, i, today, direction)) return f;
    }
    return std::nullopt;
}

std::optional<FoundDate> date_at(WordList words, std::size_t at, const Date& today, Direction direction) {
    if (at >= words.size()) return std::nullopt;
    return expression_at(words, at, today, direction);
}

std::optional<Date> resolve_day_month(const Date& today, unsigned month, unsigned day, std::optional<int> year,
                                      Direction direction) {
    if (year) return with_year(*year, month, day);
    const int base = static_cast<int>(today.year());
    if (const auto d = with_year(base, month, day)) {
        // Today itself passes in both directions.
        if (direction == Direction::Forward ? *d >= today : *d <= today) return d;
    }
    // Eight years are enough for 29 February, the one date that only some years have: after 2096
    // it next comes in 2104, as 2100 is no leap year. 31 February fails in each year and ends in
    // none.
    for (int k = 1; k <= 8; ++k) {
        if (const auto d = with_year(direction == Direction::Forward ? base + k : base - k, month, day)) return d;
    }
    return std::nullopt;
}

std::optional<unsigned> month_or_abbreviation(std::string_view word) {
    if (const auto m = month_word(word)) return m;
    static constexpr std::string_view abbreviations[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    for (unsigned k = 0; k < 12; ++k) {
        if (word == abbreviations[k]) return k + 1;
    }
    if (word == "sept") return 9;
    return std::nullopt;
}

// Gives 0 to 99 without asking if such a day exists; that is settled when the date is built.
// "12th" gives 12, while a bare "th" is left empty and refused.
std::optional<unsigned> day_number(std::string_view word) {
    if (word.size() >= 2) {
        for (const std::string_view suffix : {"st", "nd", "rd", "th"}) {
            if (word.ends_with(suffix)) {
                word.remove_suffix(2);
                break;
            }
        }
    }
    if (word.empty() || word.size() > 2) return std::nullopt;
    unsigned v = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

// The well-known Gregorian Easter calculation, which relies on integer division dropping
// remainders. For 2025, h is 23, l is 6 and m is 0, so the sum is 143: 143 / 31 = 4 is the month
// and 143 % 31 + 1 = 20 the day, 20 April.
Date easter_sunday(int year) {
    const int a = year % 19, b = year / 100, c = year % 100;
    const int h = (19 * a + b - b / 4 - (b - (b + 8) / 25 + 1) / 3 + 15) % 30;
    const int l = (32 + 2 * (b % 4) + 2 * (c / 4) - h - c % 4) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return Date{chr::year(year), chr::month(static_cast<unsigned>(month)), chr::day(static_cast<unsigned>(day))};
}

bool is_national_holiday(const Date& date) {
    const unsigned m = static_cast<unsigned>(date.month());
    const unsigned d = static_cast<unsigned>(date.day());
    const int y = static_cast<int>(date.year());
    static constexpr std::pair<unsigned, unsigned> fixed[] = {{1, 1}, {1, 6},  {4, 25}, {5, 1},   {6, 2},
                                                              {8, 15}, {11, 1}, {12, 8}, {12, 25}, {12, 26}};
    for (const auto& [fm, fd] : fixed) {
        if (m == fm && d == fd) return true;
    }
    // This day counts only from 2026 on, so 4 October 2024 is no holiday here.
    if (m == 10 && d == 4 && y >= 2026) return true;
    if (m != 3 && m != 4) return false;  // Easter falls between 22 March and 26 April
    const Date easter = easter_sunday(y);
    // add_days gives an optional, so the date is wrapped to compare with it; a missing Monday is
    // simply unequal.
    return date == easter || std::optional(date) == add_days(easter, 1);
}

std::string date_phrase(const Date& date) {
    const unsigned day = static_cast<unsigned>(date.day());
    const unsigned month = static_cast<unsigned>(date.month());
    const int year = static_cast<int>(date.year());
    if (current_language() != Language::it) return fmt::format("{} {} {}", day, kMonthEn[month - 1], year);
    if (day == 1) return fmt::format("il 1\u00B0 {} {}", kMonthIt[month - 1], year);
    // The article elides before the vowel of "otto" and "undici", hence l'8 and l'11 but il 18.
    if (day == 8 || day == 11) return fmt::format("l'{} {} {}", day, kMonthIt[month - 1], year);
    return fmt::format("il {} {} {}", day, kMonthIt[month - 1], year);
}

std::string long_date_text(const Date& date) { return fmt::format("{} {}", spoken_date(date), static_cast<int>(date.year())); }

std::string weekday_name(const Date& date) { return std::string(weekday_name_of(weekday_index(date))); }

// Takes a whole UTF-8 character, so a first letter like "è" isn't cut in half. The rest is
// measured by the original character, as its upper-case form may differ in length.
std::string capitalize_first(std::string_view text) {
    const std::string_view first = utf8_prefix(text, 1);
    return to_upper_unicode(first) + std::string(text.substr(first.size()));
}

}  // namespace norvik::chat
