/*
 * Checks and cleans texts by their bytes. The date and time parsers test the fixed length and
 * separators first, then the digits, and only then convert, so number() needs no error path. The
 * counting and cutting functions find where a character starts by skipping UTF-8 continuation
 * bytes, so they agree on what one character is. The functions share no state, and those returning
 * a string_view point into the caller's text, which must outlive the result.
 */
#include "store/text_rules.h"


#include <fmt/format.h>

#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::store_text {
namespace {

// True for an empty text as well; the parsers pass pieces of fixed width, so that case does not
// arise there.
bool digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Expects digits() to have passed and does not check for overflow; the longest piece given to it
// is a four-digit year, at most 9999.
int number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{number(y)}, std::chrono::month{unsigned(number(m))},
                                           std::chrono::day{unsigned(number(d))}};
    // The digits alone would let 2023-02-30 through; ok() knows the month lengths and leap years.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<TimeOfDay> parse_time(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const auto h = text.substr(0, 2), m = text.substr(3, 2);
    if (!digits(h) || !digits(m)) return std::nullopt;
    const TimeOfDay t{number(h), number(m)};
    if (t.hour > 23 || t.minute > 59) return std::nullopt;
    return t;
}

std::string format_date(std::chrono::year_month_day date) {
    return fmt::format("{:04}-{:02}-{:02}", int(date.year()), unsigned(date.month()), unsigned(date.day()));
}

std::optional<std::chrono::year_month_day> add_days(std::chrono::year_month_day date, int days) {
    // Going through sys_days carries over month ends: 2024-02-28 plus 2 days is 2024-03-01. The
    // date passed in should be a valid one.
    const std::chrono::year_month_day moved{std::chrono::sys_days(date) + std::chrono::days(days)};
    if (int(moved.year()) < 0 || int(moved.year()) > 9999) return std::nullopt;
    return moved;
}

std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n') {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Every carriage return goes here, so "\r\n" is kept as "\n".
            continue;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F, so both bytes are
            // skipped. 0xC2 0xA0, the no-break space, is kept.
            ++i;  // U+0080 to U+009F
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string_view trim(std::string_view text) { return trim_unicode(text); }

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            // Cuts where character n + 1 starts, so the last kept character has all its bytes:
            // "è1" with n = 1 gives the two bytes of "è".
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        // Take the longest valid sequence that starts here, else one byte as U+FFFD.
        std::size_t len = 0;
        // Four bytes is the longest UTF-8 character, though a match may also hold several shorter
        // ones. For "a", 0xFF, "b" the "a" is copied, 0xFF fails at each length and is replaced,
        // then "b" is copied.
        for (std::size_t k = 4; k >= 1; --k) {
            if (i + k <= text.size() && is_valid_utf8(text.substr(i, k)) &&
                (k == 1 || !is_continuation(static_cast<unsigned char>(text[i])))) {
                len = k;
                break;
            }
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace norvik::store_text
