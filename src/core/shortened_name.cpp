/*
 * Decodes the text into code points so that the cut counts characters rather than bytes, measures
 * the extension to decide how long the tail should be, then encodes the kept start and end again
 * around the ellipsis.
 */
#include "core/shortened_name.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/unicode_text.h"

namespace norvik {
namespace {

std::vector<char32_t> characters_of(std::string_view s) {
    std::vector<char32_t> out;
    for_each_char(s, [&](char32_t c) {
        out.push_back(c);
        return true;
    });
    return out;
}

std::string text_between(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) append_utf8(out, chars[i]);
    return out;
}

// Characters of the extension of the text's last path component, or none
// when that component has no extension (a leading dot starts no extension).
std::optional<std::size_t> last_extension_length(std::string_view text) {
    // Trailing separators go first, so "dir/a.txt/" still has an extension of 3.
    std::string_view s = text;
    while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
    const auto sep = s.find_last_of("/\\");
    const std::string_view component = sep == std::string_view::npos ? s : s.substr(sep + 1);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return utf8_length(component.substr(dot + 1));
}

}  // namespace

std::string shorten_middle(std::string_view text, std::size_t n) {
    const auto chars = characters_of(text);
    if (chars.size() <= n) return std::string(text);
    if (n == 0) return {};
    const auto ext = last_extension_length(text);
    // The 1 counts the dot itself, so ".pdf" adds 4.
    const std::size_t kept_end = ext ? 4 + std::min<std::size_t>(1 + *ext, 8) : 4;
    // Capping the tail at half of n keeps the subtraction below from wrapping: for n = 10 and a
    // ".pdf" name, kept_end is 8, tail 5 and head 4, which with the ellipsis makes 10.
    const std::size_t tail = std::min(n / 2, kept_end);
    std::size_t head = n - tail - 1;
    while (head > 0 && is_unicode_white_space(chars[head - 1])) --head;
    return text_between(chars, 0, head) + "\u2026" + text_between(chars, chars.size() - tail, chars.size());
}

}  // namespace norvik
