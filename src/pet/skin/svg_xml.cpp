/*
 * Decodes the references in a piece of XML text in one pass from left to right. Plain stretches
 * are copied as they are, and each "&...;" goes either to the table of five names or to the
 * numeric reader, whose result is appended as UTF-8. The first reference that cannot be decoded
 * ends the work without a result.
 */
#include "pet/skin/svg_xml.h"

#include <array>
#include <charconv>
#include <utility>

#include "core/unicode_text.h"

namespace norvik::pet {
namespace {

// The characters XML allows in a document.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// "#57" or "#x39", the text between "&" and ";".
std::optional<char32_t> character_reference(std::string_view name) {
    // Only a lower-case x marks hex, as XML has it; "#X39" is read as decimal and fails.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Seven hex or decimal digits already pass the last character there is.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // The whole text must be digits, so "#5a" is refused instead of read as 5.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    const auto c = static_cast<char32_t>(value);
    // Zero, surrogates and values past 0x10FFFF stop here, so append_utf8 only gets characters
    // that UTF-8 can encode.
    if (!xml_char(c)) return std::nullopt;
    return c;
}

}  // namespace

std::optional<std::string> xml_text(std::string_view raw) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed{
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(at));
            break;
        }
        out.append(raw.substr(at, amp - at));
        const std::size_t semi = raw.find(';', amp);
        if (semi == std::string_view::npos) return std::nullopt;
        const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        if (name.starts_with('#')) {
            const auto c = character_reference(name);
            if (!c) return std::nullopt;
            append_utf8(out, *c);
        } else {
            bool known = false;
            for (const auto& [entity, c] : kNamed) {
                if (entity == name) {
                    out += c;
                    known = true;
                }
            }
            if (!known) return std::nullopt;
        }
        // Decoded text is never scanned again: "&amp;lt;" becomes "&lt;" and stays so, as in a
        // parser.
        at = semi + 1;
    }
    return out;
}

}  // namespace norvik::pet
