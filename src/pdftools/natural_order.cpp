#include "pdftools/natural_order.h"

#include <algorithm>

#include "core/unicode_text.h"
#include "pdftools/file_names.h"

namespace norvik::pdftools {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Byte order of UTF-8 texts, which is code point order; a prefix is less.
std::strong_ordering bytes_cmp(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering digits_cmp(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
    return bytes_cmp(a, b);
}

}  // namespace

std::vector<NaturalChunk> natural_chunks(std::string_view text) {
    const std::string lower = to_lower_unicode(text);
    std::vector<NaturalChunk> chunks;
    // Digits are single bytes and every byte of a longer character is not a
    // digit, so cutting bytes cuts between characters.
    for (const char c : lower) {
        const bool digit = is_ascii_digit(c);
        if (chunks.empty() || chunks.back().digits != digit) chunks.push_back({digit, {}});
        chunks.back().text += c;
    }
    return chunks;
}

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
    const auto ca = natural_chunks(a);
    const auto cb = natural_chunks(b);
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto order = ca[i].digits && cb[i].digits ? digits_cmp(ca[i].text, cb[i].text)
                                                        : bytes_cmp(ca[i].text, cb[i].text);
        if (order != 0) return order;
    }
    if (ca.size() != cb.size()) return ca.size() <=> cb.size();
    return bytes_cmp(a, b);
}

bool natural_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    return natural_cmp(display_name(a), display_name(b)) < 0;
}

}  // namespace norvik::pdftools
