/*
 * Trims, lowercases and compares byte by byte without consulting the locale, so UTF-8 bytes above
 * 0x7F are never altered; trimming returns a view into the caller's text.
 */
#pragma once
// ASCII-only text helpers for machine texts: digests, ids, file-system names.
#include <string>
#include <string_view>

namespace norvik {

inline constexpr std::string_view kAsciiSpace = " \t\r\n\f\v";

inline std::string_view trim_ascii_space(std::string_view s) {
    const auto first = s.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    // A non-space exists here, so the backward search succeeds: "  ab " has first 2 and last 3,
    // length 2.
    return s.substr(first, s.find_last_not_of(kAsciiSpace) - first + 1);
}

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace norvik
