/*
 * Walks the input once, copying well-formed sequences and writing one U+FFFD for each malformed
 * piece. The checker reports either a valid length or a bad length of at least one byte, so each
 * pass moves forward and the loop ends.
 */
#include "core/utf8_lossy.h"

namespace norvik {

namespace {

// Length of the valid sequence at the start of `s`, or 0 with `bad` set to how
// many bytes form the invalid piece (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t& bad) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned c = b(0);
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // These second-byte limits shut out overlong forms (E0, F0), surrogates (ED) and values
        // above U+10FFFF (F4).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= s.size()) { bad = k; return 0; }
        const unsigned x = b(k);
        const unsigned min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        // The offending byte is left out of the piece: E2 82 41 fails at k = 2, so two bytes
        // become one U+FFFD and 41 is decoded afresh.
        if (x < min || x > max) { bad = k; return 0; }
    }
    return len;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t n = valid_sequence(bytes.substr(i), bad);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

}  // namespace norvik
