/*
 * Measures, cuts, trims, splits, escapes and converts UTF-8 text. The scanning functions step with
 * next_char(), which moves the caller's offset past one character or one malformed piece, so their
 * cuts fall on its boundaries. Results typed as string_view point into the argument and live no
 * longer than its bytes. Case changes and normalization go through ICU's UTF-16 strings instead,
 * where malformed bytes become U+FFFD, and some of them return early for pure ASCII.
 */
#include "core/unicode_text.h"

#include <cstdio>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace norvik {

// Needs i below s.size(), and moves i on by at least one byte even over malformed input, which
// lets the loops built on it end. ICU reports a malformed sequence as a negative value, returned
// here as U+FFFD; a caller that must tell it from a real U+FFFD compares the consumed bytes with
// EF BF BD. Offsets are 32-bit, so the text has to be shorter than 2 GiB.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    auto offset = static_cast<std::int32_t>(i);
    UChar32 cp = 0;
    U8_NEXT(bytes, offset, length, cp);
    i = static_cast<std::size_t>(offset);
    return cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
}

std::size_t utf8_length(std::string_view s) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        next_char(s, i);
        ++count;
    }
    return count;
}

std::string_view utf8_prefix(std::string_view s, std::uint64_t n) {
    std::size_t i = 0;
    for (std::uint64_t taken = 0; taken < n && i < s.size(); ++taken) next_char(s, i);
    return s.substr(0, i);
}

std::string_view utf8_byte_prefix(std::string_view s, std::size_t n) {
    if (s.size() <= n) return s;
    // s[end] is in range because the text is longer than n. With "aé" and n = 2, byte 2 is a
    // continuation byte, so end falls back to 1 and "a" remains.
    std::size_t end = n;
    // Back to the first byte of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string error_excerpt(std::string_view text) {
    const std::string_view head = utf8_prefix(text, kErrorExcerptChars);
    // Comparing byte sizes tells whether anything was cut without counting the rest of the text.
    return head.size() == text.size() ? std::string(text) : std::string(head) + "…";
}

void append_utf8(std::string& out, char32_t cp) {
    // Values that UTF-8 cannot carry are written as U+FFFD, so the appended bytes are well formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch and becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        const char32_t cp = next_char(bytes, i);
        if (cp == U'\uFFFD' && !bytes.substr(start, i - start).starts_with("\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(start, i - start));
        }
    }
    return out;
}

std::string shown_escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto escape = [&out](const char* format, unsigned value) {
        char buf[8];
        std::snprintf(buf, sizeof buf, format, value);
        out += buf;
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        const char32_t cp = next_char(bytes, i);
        const std::string_view taken = bytes.substr(start, i - start);
        if (cp == U'\uFFFD' && taken != "\xEF\xBF\xBD") {
            for (const char byte : taken) escape("\\x%02X", static_cast<unsigned char>(byte));
        } else if (cp < 0x20 || cp == 0x7F) {
            escape("\\x%02X", static_cast<unsigned>(cp));
        } else if (cp >= 0x80 && cp < 0xA0) {
            escape("\\u%04X", static_cast<unsigned>(cp));
        } else if (cp == U'\\') {
            // Doubled so that a backslash in the text cannot be mistaken for the start of an
            // escape.
            out += "\\\\";
        } else {
            out.append(taken);
        }
    }
    return out;
}

bool is_unicode_white_space(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t at = i;
        if (!is_unicode_white_space(next_char(s, i))) {
            begin = at;
            break;
        }
        begin = i;
    }
    // The end is found by scanning forward again, moving past each character that is not white
    // space. For an all-blank text begin is already s.size(), so the result is empty.
    std::size_t end = begin;
    i = begin;
    while (i < s.size()) {
        if (!is_unicode_white_space(next_char(s, i))) end = i;
    }
    return s.substr(begin, end - begin);
}

std::string_view trim_unicode_end(std::string_view s) {
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_unicode_white_space(next_char(s, i))) end = i;
    }
    return s.substr(0, end);
}

std::vector<std::string_view> split_unicode_white_space(std::string_view s) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    std::size_t piece_start = 0;
    bool in_piece = false;
    while (i < s.size()) {
        const std::size_t at = i;
        const bool blank = is_unicode_white_space(next_char(s, i));
        if (blank && in_piece) {
            pieces.push_back(s.substr(piece_start, at - piece_start));
            in_piece = false;
        } else if (!blank && !in_piece) {
            piece_start = at;
            in_piece = true;
        }
    }
    // A piece that runs to the end of the text has no blank after it to close it.
    if (in_piece) pieces.push_back(s.substr(piece_start));
    return pieces;
}

std::string collapse_white_space(std::string_view s) {
    std::string out;
    for (const auto piece : split_unicode_white_space(s)) {
        // Pieces are never empty, so an empty out means this is the first one.
        if (!out.empty()) out += ' ';
        out.append(piece);
    }
    return out;
}

namespace {

bool is_ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// A text of ICU's from UTF-8 (invalid sequences become U+FFFD) and back.
icu::UnicodeString icu_text(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

std::string utf8_of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower_unicode(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    auto text = icu_text(s);
    // The root locale keeps language rules such as the Turkish dotless i out of the result.
    text.toLower(icu::Locale::getRoot());
    return utf8_of(text);
}

// Full case mapping can lengthen the text: "ß" becomes "SS".
std::string to_upper_unicode(std::string_view s) {
    auto text = icu_text(s);
    text.toUpper(icu::Locale::getRoot());
    return utf8_of(text);
}

std::string to_nfc(std::string_view s) {
    // Plain ASCII is already composed.
    if (is_ascii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is not deleted here.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    const icu::UnicodeString composed = nfc->normalize(icu_text(s), status);
    if (U_FAILURE(status)) return std::string(s);
    return utf8_of(composed);
}

// Splits accented letters into base and marks, then drops the marks from U+0300 to U+036F: "é"
// becomes "e", while "ø" has no decomposition and stays. The rest is not composed again, so a
// Hangul syllable comes out as separate jamo.
std::string fold_diacritics(std::string_view s) {
    bool ascii = true;
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status)) decomposed = nfd->normalize(text, status);
    // Without normalization the text goes on undecomposed, so only marks already standing as their
    // own characters are dropped.
    if (U_FAILURE(status)) decomposed = text;
    std::string out;
    out.reserve(s.size());
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 cp = decomposed.char32At(i);
        // char32At joins a surrogate pair, which takes two UTF-16 units.
        i += U16_LENGTH(cp);
        if (cp >= 0x300 && cp <= 0x36F) continue;
        append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

bool has_lowercase_char(std::string_view s) {
    bool found = false;
    for_each_char(s, [&](char32_t cp) {
        // Overwritten for each character, so the answer relies on the scan ending once the
        // callback returns false.
        found = u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE) != 0;
        return !found;
    });
    return found;
}

bool has_alnum_char(std::string_view s) {
    bool found = false;
    for_each_char(s, [&](char32_t cp) {
        found = is_unicode_alnum(cp);
        return !found;
    });
    return found;
}

// Malformed bytes decode as U+FFFD, which is not alphanumeric, so they end a run as punctuation
// does: "foo-bar 2" gives "foo", "bar" and "2".
std::vector<std::string_view> alnum_runs(std::string_view s) {
    std::vector<std::string_view> runs;
    std::size_t i = 0;
    std::size_t start = 0;
    bool in_run = false;
    while (i < s.size()) {
        const std::size_t at = i;
        const bool alnum = is_unicode_alnum(next_char(s, i));
        if (alnum && !in_run) {
            start = at;
            in_run = true;
        } else if (!alnum && in_run) {
            runs.push_back(s.substr(start, at - start));
            in_run = false;
        }
    }
    if (in_run) runs.push_back(s.substr(start));
    return runs;
}

bool is_unicode_alnum(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    // U_OTHER_NUMBER takes in characters such as "½" and "²", which are not alphabetic.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace norvik
