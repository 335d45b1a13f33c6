/*
 * Writes numbers, euro amounts and minutes for the user, asking for the current language on each
 * call, so a language change shows in the next text produced.
 */
#include "core/money.h"

#include <charconv>

#include "core/language.h"

namespace norvik {
namespace {

std::string digits_of(std::uint64_t n) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    return {buf, res.ptr};
}

std::string grouped(std::uint64_t n, char sep) {
    const std::string digits = digits_of(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counts from the right: 1234567 gets separators before indexes 1 and 4. Without the i !=
        // 0 test, 123 would begin with one.
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(sep);
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

std::string group_thousands(std::uint64_t n) {
    return grouped(n, current_language() == Language::it ? '.' : ',');
}

std::string format_cents(std::int64_t cents) {
    const bool negative = cents < 0;
    // Unsigned negation keeps the most negative value exact.
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    // For -1234 the magnitude splits into 12 and 34, giving "-12,34 €" in Italian and "-€12.34"
    // otherwise.
    const std::uint64_t units = magnitude / 100;
    const auto hundredths = static_cast<unsigned>(magnitude % 100);
    // Both digits are always written, so 5 cents gives "05"; the final 0 ends the string for the
    // append.
    const char dec[3] = {static_cast<char>('0' + hundredths / 10), static_cast<char>('0' + hundredths % 10), 0};
    std::string out = negative ? "-" : "";
    if (current_language() == Language::it) {
        out += grouped(units, '.');
        out += ',';
        out += dec;
        out += " \u20AC";
    } else {
        out += "\u20AC";
        out += grouped(units, ',');
        out += '.';
        out += dec;
    }
    return out;
}

std::string format_minutes(std::uint64_t minutes) {
    // Only 1 is singular; 0 takes the plural, and large counts stay ungrouped.
    if (minutes == 1) return std::string(pick("1 minuto", "1 minute"));
    return digits_of(minutes) + std::string(pick(" minuti", " minutes"));
}

}  // namespace norvik
