/*
 * Turns the first bytes of a text file into UTF-8 with uniform line breaks. The bytes are read up
 * to a limit, their encoding is chosen from a byte-order mark or, without one, by checking whether
 * they are valid UTF-8, and the line breaks are made uniform last. Whether the read reached the
 * limit decides how an incomplete last character is taken: as cut off by the limit, or as a sign
 * of windows-1252.
 */
#include "extract/plain_text.h"

#include <array>
#include <optional>

#include "core/unicode_text.h"
#include "extract/line_breaks.h"

namespace norvik::extract {
namespace {

// windows-1252 bytes 0x80 to 0x9F as the WHATWG Encoding Standard maps them;
// every other byte is the code point of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows_1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else if (b < 0xA0) {
            // Byte 0x93 takes entry 19 of the table, U+201C.
            append_utf8(out, kCp1252High[b - 0x80]);
        } else {
            append_utf8(out, b);
        }
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // A high surrogate waiting for its other half, which can only be the very next unit.
    std::optional<char16_t> lead;
    const auto unit_at = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unit_at(i);
        if (lead) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Each half brings 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                append_utf8(out, 0x10000 + ((static_cast<char32_t>(*lead) - 0xD800) << 10) + (unit - 0xDC00));
                lead.reset();
                continue;
            }
            // The waiting half stays alone and is replaced. The current unit has not been used
            // yet, so it goes on to the tests below and may itself be a new first half.
            append_utf8(out, 0xFFFD);
            lead.reset();
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    // A half pair or an odd last byte leaves one mark at the end, and both together still leave
    // just one.
    if (lead || i < bytes.size()) append_utf8(out, 0xFFFD);
    return out;
}

enum class Utf8Fault { none, cut_at_end, invalid };

// valid_up_to is the length of the sound prefix, which ends before the faulty character and so
// never splits one.
struct Utf8Check {
    Utf8Fault fault;
    std::size_t valid_up_to;
};

// Where UTF-8 stops being valid, and whether the only fault is a character that
// the end of the buffer cut off.
Utf8Check check_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = next_char(bytes, i);
        // U+FFFD may also stand in the text itself, as the bytes EF BF BD; only one that comes
        // from other bytes is a fault.
        const bool replacement_in_text = cp == U'\uFFFD' && i - start == 3 &&
                                         bytes.substr(start, 3) == "\xEF\xBF\xBD";
        if (cp != U'\uFFFD' || replacement_in_text) continue;
        // Bytes outside C2 to F4 cannot start a longer character, so more input would not mend
        // them.
        const bool cut = lead >= 0xC2 && lead <= 0xF4 && i == bytes.size();
        return {cut ? Utf8Fault::cut_at_end : Utf8Fault::invalid, start};
    }
    return {Utf8Fault::none, bytes.size()};
}

}  // namespace

std::string decode_text_bytes(std::string_view bytes, bool filled) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    const Utf8Check check = check_utf8(bytes);
    if (check.fault == Utf8Fault::none) return std::string(bytes);
    // The bytes "caf" and E9 show the difference: in a whole file E9 is the windows-1252 é and
    // gives "café", while at the read limit it may be half a character and is dropped, giving
    // "caf".
    if (!filled || check.fault == Utf8Fault::invalid) return decode_windows_1252(bytes);
    return std::string(bytes.substr(0, check.valid_up_to));
}

std::expected<std::string, ExtractError> read_plain_text(platform::RegularFile& file) {
    auto bytes = file.read_up_to(kPlainTextReadLimit);
    if (!bytes) return std::unexpected(ExtractError::io_error(bytes.error()));
    const bool filled = bytes->size() >= kPlainTextReadLimit;
    // Line breaks come after decoding, because in UTF-16 a CR or LF is two bytes wide.
    return normalize_line_breaks(decode_text_bytes(*bytes, filled));
}

}  // namespace norvik::extract
