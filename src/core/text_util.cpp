/*
 * Fills placeholders, checks UTF-8, splits text and swaps characters, each in a forward pass that
 * keeps no state between calls.
 */
#include "core/text_util.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace norvik {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return fill(pattern, std::span<const std::string_view>(args.begin(), args.size()));
}

std::string fill(std::string_view pattern, std::span<const std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
            // The argument goes straight to the output, so a "{}" inside it is not filled in turn:
            // "{}-{}" with "{}" and "b" gives "{}-b".
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned c = byte(i);
        std::size_t len;
        unsigned cp;
        if (c < 0x80) { ++i; continue; }
        // The leading bits give the length; a stray continuation byte matches none of the three
        // patterns and is refused.
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // Refuses a sequence cut off by the end of the text before its missing bytes would be
        // read.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xE9.
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += len;
    }
    return true;
}

// The pieces are views into the text, which must outlive them. An empty text gives one empty
// piece, and a closing separator gives an empty last piece.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// An empty `to` deletes the listed characters.
std::string replace_chars(std::string_view s, std::initializer_list<char32_t> from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const char32_t cp = next_char(s, i);
        // An invalid byte decodes as U+FFFD but is kept as it was.
        const bool valid = cp != U'\uFFFD' || s.substr(start, i - start) == "\xEF\xBF\xBD";
        if (valid && std::find(from.begin(), from.end(), cp) != from.end()) {
            out.append(to);
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace norvik
