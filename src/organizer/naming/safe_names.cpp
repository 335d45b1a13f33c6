/*
 * Turns free text into a name fit for the disk. safe_file_name works in a fixed order: compose,
 * blank out forbidden characters, collapse white space, trim, cut, and only then look for a
 * reserved device name, since each step can change what the next one sees. default_document_name
 * puts a fallback word where that leaves nothing.
 */
#include "organizer/naming/safe_names.h"

#include "core/language.h"
#include "core/unicode_text.h"

namespace norvik::organizer {
namespace {

constexpr std::string_view kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

bool is_device_digit(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'\u00B9' || c == U'\u00B2' || c == U'\u00B3'; }

// The whole text fits both limits.
std::string_view cut(std::string_view text, std::size_t max_chars) {
    // Characters first, then bytes: 200 characters of three bytes each pass a limit of 200, but
    // the 235 bytes of kMaxNameBytes then keep only 78 of them.
    return take_bytes(take_chars(text, max_chars), kMaxNameBytes);
}

std::string_view trim_trailing_dots_and_spaces(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool is_forbidden_char(char32_t c) {
    switch (c) {
        case U'<': case U'>': case U':': case U'"': case U'/': case U'\\': case U'|': case U'?': case U'*':
        case U'\uFEFF':
            return true;
        default:
            break;
    }
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool is_reserved_name(std::string_view text) {
    const std::string upper = to_upper_unicode(text);
    for (const auto name : kReserved) {
        if (upper == name) return true;
    }
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    const std::string_view rest = std::string_view(upper).substr(3);
    std::size_t i = 0;
    if (rest.empty()) return false;
    // next_char moves i past one whole character, so i == rest.size() means that exactly one
    // follows the prefix: COM1 is reserved, COM10 is not.
    const char32_t digit = next_char(rest, i);
    return i == rest.size() && is_device_digit(digit);
}

std::string_view take_chars(std::string_view text, std::size_t n) { return utf8_prefix(text, n); }

std::string_view take_bytes(std::string_view text, std::size_t n) { return utf8_byte_prefix(text, n); }

std::string_view trim_dots_and_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == '.' || text.front() == ' ')) text.remove_prefix(1);
    return trim_trailing_dots_and_spaces(text);
}

std::string safe_file_name(std::string_view name, std::size_t max_chars) {
    std::string replaced;
    const std::string composed = to_nfc(name);
    replaced.reserve(composed.size());
    for_each_char(composed, [&](char32_t c) {
        // A blank takes the place of the character, so "a/b" becomes "a b" and the words stay
        // apart.
        append_utf8(replaced, is_forbidden_char(c) ? U' ' : c);
        return true;
    });
    const std::string collapsed = collapse_white_space(replaced);
    std::string_view text = trim_dots_and_spaces(collapsed);
    // The cut can end just after a dot or a blank, so the end is trimmed again.
    text = trim_trailing_dots_and_spaces(cut(text, max_chars));
    if (text.empty()) return {};
    // Windows takes aux.tar.gz for the device AUX too, so only the part before the first dot is
    // compared.
    const std::string_view stem = trim_unicode_end(text.substr(0, text.find('.')));
    if (!is_reserved_name(stem)) return std::string(text);
    const std::string marked = "_" + std::string(text);
    // The underscore adds a character, so both limits are applied once more.
    return std::string(trim_trailing_dots_and_spaces(cut(marked, max_chars)));
}

std::string default_document_name(std::string_view name, std::size_t max_chars) {
    std::string safe = safe_file_name(name, max_chars);
    if (safe.empty()) return std::string(default_document_word());
    return safe;
}

std::string_view default_document_word() { return BiText{"Documento", "Document"}.pick_folder(); }

}  // namespace norvik::organizer
