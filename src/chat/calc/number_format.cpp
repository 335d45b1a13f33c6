/*
 * Turns a typed number word into a double and a double back into display text, in Italian or
 * English notation. Both parsers pass a word through the same character check, settle which
 * separator groups and which marks the decimals, and hand a cleaned integer part and fraction to
 * one shared conversion. parse_number_ui only chooses which notation gets the first try. Text such
 * as "1.234" is valid in both notations with different values, so the order of the tests decides
 * the result. Printing works from the magnitude and adds the sign last.
 */
#include "chat/calc/number_format.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/language.h"
#include "core/money.h"

namespace norvik::chat {
namespace {

// The first character must be a digit, so "-3", "+3" and ".5" are refused here, while a trailing
// separator as in "5," passes and reads as 5.
bool digits_and_separators(std::string_view w) {
    if (w.empty() || w.front() < '0' || w.front() > '9') return false;
    for (const char c : w) {
        if (!((c >= '0' && c <= '9') || c == ',' || c == '.')) return false;
    }
    return true;
}

// Decimal reading of "<integer>.<fraction>" (either may be empty), correctly rounded; none when not finite.
std::optional<double> read_decimal(std::string_view integer, std::string_view fraction) {
    std::string text(integer.empty() ? "0" : integer);
    if (!fraction.empty()) {
        text += '.';
        text.append(fraction);
    }
    double value = 0;
    // from_chars ignores the process locale, which is why the text is always built with a dot. The
    // end check refuses a partly read text, and a value too large for a double comes back as an
    // error, so the caller gets none.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string without(std::string_view s, char c) {
    std::string out;
    for (const char ch : s) {
        if (ch != c) out += ch;
    }
    return out;
}

}  // namespace

bool is_dot_grouped(std::string_view t) {
    const std::size_t first = t.find('.');
    // A leading zero rules out grouping, so "0.500" falls through to the decimal reading in
    // parse_number_it and gives 0.5, not 500.
    if (first == std::string_view::npos || first == 0 || first > 3 || t.front() == '0') return false;
    std::size_t pos = first + 1;
    for (;;) {
        const std::size_t next = t.find('.', pos);
        const std::string_view part = t.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (part.size() != 3) return false;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
        }
        if (next == std::string_view::npos) return true;
        pos = next + 1;
    }
}

bool is_comma_grouped(std::string_view t) {
    std::string dotted(t);
    for (char& c : dotted) {
        if (c == ',') c = '.';
    }
    return is_dot_grouped(dotted);
}

std::optional<double> parse_number_it(std::string_view w) {
    if (!digits_and_separators(w)) return std::nullopt;
    if (const std::size_t comma = w.find(','); comma != std::string_view::npos) {
        const std::string_view integer = w.substr(0, comma);
        const std::string_view fraction = w.substr(comma + 1);
        if (fraction.find_first_of(",.") != std::string_view::npos) return std::nullopt;
        if (integer.find('.') != std::string_view::npos && !is_dot_grouped(integer)) return std::nullopt;
        return read_decimal(without(integer, '.'), fraction);
    }
    // Grouping is tried before the decimal point: "1.234" gives 1234, while "1.5" fails the
    // three-digit test and gives 1.5. Two dots without valid grouping, as in "1.23.4", give none.
    if (is_dot_grouped(w)) return read_decimal(without(w, '.'), {});
    const std::size_t dot = w.find('.');
    if (dot == std::string_view::npos) return read_decimal(w, {});
    if (w.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
    return read_decimal(w.substr(0, dot), w.substr(dot + 1));
}

std::optional<double> parse_number_en(std::string_view w) {
    if (!digits_and_separators(w)) return std::nullopt;
    // The last dot is the decimal mark, so "1,234.5" splits into "1,234" and "5". "1.234.567"
    // leaves a dot in the integer part and gives none, which lets parse_number_ui fall back to the
    // Italian reading, 1234567.
    if (const std::size_t dot = w.rfind('.'); dot != std::string_view::npos) {
        const std::string_view integer = w.substr(0, dot);
        const std::string_view fraction = w.substr(dot + 1);
        if (fraction.find(',') != std::string_view::npos) return std::nullopt;
        if (integer.find('.') != std::string_view::npos) return std::nullopt;
        if (integer.find(',') != std::string_view::npos && !is_comma_grouped(integer)) return std::nullopt;
        return read_decimal(without(integer, ','), fraction);
    }
    if (is_comma_grouped(w)) return read_decimal(without(w, ','), {});
    const std::size_t comma = w.find(',');
    if (comma == std::string_view::npos) return read_decimal(w, {});
    if (w.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
    return read_decimal(w.substr(0, comma), w.substr(comma + 1));
}

std::optional<double> parse_number_ui(std::string_view word) {
    if (current_language() == Language::it) {
        if (auto v = parse_number_it(word)) return v;
        return parse_number_en(word);
    }
    if (auto v = parse_number_en(word)) return v;
    return parse_number_it(word);
}

std::string format_decimal(double v) {
    constexpr double two_to_64 = 18446744073709551616.0;
    const double m = std::fabs(v);
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    if (std::isnan(m)) {
        // prints 0
    } else if (m >= two_to_64) {
        // Converting a double of 2^64 or more to uint64_t is undefined, so such values, infinity
        // included, take the largest integer and no decimals.
        whole = std::numeric_limits<std::uint64_t>::max();
    } else {
        const double integral = std::trunc(m);
        whole = static_cast<std::uint64_t>(integral);
        fraction = static_cast<std::uint64_t>(std::round((m - integral) * 10000.0));
        // Rounding can fill the fraction: 2.99996 gives 9999.6, rounded to 10000, which must carry
        // and print as 3.
        if (fraction >= 10000) {
            fraction = 0;
            if (whole != std::numeric_limits<std::uint64_t>::max()) ++whole;
        }
    }
    std::string out = group_thousands(whole);
    if (fraction != 0) {
        // All four places are written so that leading zeros survive: 0.05 gives 500, then "0500",
        // and trimming leaves "05".
        char digits[5] = {static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
                          static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10), 0};
        std::string_view tail(digits, 4);
        while (tail.ends_with('0')) tail.remove_suffix(1);
        out += current_language() == Language::it ? ',' : '.';
        out.append(tail);
    }
    // The sign depends on the rounded parts, so -0.00001 prints "0" and not "-0".
    if (v < 0 && (whole != 0 || fraction != 0)) out.insert(out.begin(), '-');
    return out;
}

}  // namespace norvik::chat
