#pragma once
// Unicode-aware text helpers on UTF-8 strings: counting and cutting by
// characters (scalar values), white space, case mapping and character classes.
// Every function tolerates invalid UTF-8: a bad byte counts as one character.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

// Number of characters.
std::size_t utf8_length(std::string_view s);

// The first `n` characters; the text itself when it has no more than `n`.
// Never ends inside a multi-byte sequence.
std::string_view utf8_prefix(std::string_view s, std::uint64_t n);

// The longest beginning of at most `n` bytes that does not end inside a
// multi-byte sequence (file names are counted in bytes).
std::string_view utf8_byte_prefix(std::string_view s, std::size_t n);

// The part of a text an error quotes back: its first 64 characters, and "…"
// when there was more. A value from outside may be megabytes long.
inline constexpr std::uint64_t kErrorExcerptChars = 64;
std::string error_excerpt(std::string_view text);

// Decodes with the WHATWG UTF-8 decoder: every maximal invalid subpart becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A text from outside (a name another program wrote) as a person may be
// shown it, on a terminal or in a window: each control character and each
// byte that is not part of valid UTF-8 is written as an escape ("\x1B",
// "\u0085", "\xFF") and a backslash is doubled, so that nothing in it can
// steer the terminal or upset the window's text; the rest stays as it is.
std::string shown_escaped(std::string_view bytes);

// Appends the UTF-8 form of a scalar value (U+FFFD for anything that is not one).
void append_utf8(std::string& out, char32_t cp);

// The White_Space property.
bool is_unicode_white_space(char32_t cp);

// Without leading and trailing White_Space characters.
std::string_view trim_unicode(std::string_view s);

// Without trailing White_Space characters.
std::string_view trim_unicode_end(std::string_view s);

// Pieces between runs of White_Space, empty pieces dropped.
std::vector<std::string_view> split_unicode_white_space(std::string_view s);

// The pieces of split_unicode_white_space joined by one blank.
std::string collapse_white_space(std::string_view s);

// Full, locale-independent lower-case mapping.
std::string to_lower_unicode(std::string_view s);

// Full, locale-independent upper-case mapping.
std::string to_upper_unicode(std::string_view s);

// Canonical composition (NFC).
std::string to_nfc(std::string_view s);

// Canonical decomposition (NFD) without the combining diacritical marks
// U+0300..U+036F: "Perché" becomes "Perche"; ß, æ and ø stay as they are.
std::string fold_diacritics(std::string_view s);

// True when some character has the Lowercase property.
bool has_lowercase_char(std::string_view s);

// Alphabetic, or a number of category Nd, Nl or No.
bool is_unicode_alnum(char32_t cp);

// Calls fn(cp) for each character until it returns false; invalid bytes give U+FFFD.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn);

// The text from its first character for which `skip` is false.
template <class Pred>
std::string_view skip_leading_chars(std::string_view s, Pred skip);

// True when some character is alphanumeric (is_unicode_alnum).
bool has_alnum_char(std::string_view s);

// The maximal runs of alphanumeric characters, in order.
std::vector<std::string_view> alnum_runs(std::string_view s);

// One step of decoding: the character at `i` and the index after it.
char32_t next_char(std::string_view s, std::size_t& i);

template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (!fn(next_char(s, i))) return;
    }
}

template <class Pred>
std::string_view skip_leading_chars(std::string_view s, Pred skip) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        if (!skip(next_char(s, next))) break;
        i = next;
    }
    return s.substr(i);
}

}  // namespace norvik
