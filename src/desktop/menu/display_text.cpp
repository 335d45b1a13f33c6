#include "desktop/menu/display_text.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/unicode_text.h"

namespace norvik::desktop {
namespace fs = std::filesystem;
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path without separators at its end, a lone root excepted.
fs::path without_trailing_separators(const fs::path& p) {
    std::string text = p.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

std::vector<char32_t> chars_of(std::string_view s) {
    std::vector<char32_t> out;
    for_each_char(s, [&](char32_t c) {
        out.push_back(c);
        return true;
    });
    return out;
}

std::string text_of(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) append_utf8(out, chars[i]);
    return out;
}

// Characters of the extension of the text's last path component, or none
// when that component has no extension.
std::optional<std::size_t> extension_length(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
    const auto sep = s.find_last_of("/\\");
    const std::string_view component = sep == std::string_view::npos ? s : s.substr(sep + 1);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return utf8_length(component.substr(dot + 1));
}

}  // namespace

std::string path_for_display(const fs::path& folder) {
    const fs::path p = without_trailing_separators(folder);
    const fs::path name_part = p.filename();
    if (name_part.empty()) return utf8_lossy(p.native());
    const std::string name = utf8_lossy(name_part.native());
    if (all_digits(name)) {
        const std::string parent = utf8_lossy(p.parent_path().filename().native());
        if (p.has_parent_path() && !parent.empty() && p.parent_path() != p) return parent + "/" + name;
    }
    return name;
}

std::string shorten_middle(std::string_view text, std::size_t n) {
    const auto chars = chars_of(text);
    if (chars.size() <= n) return std::string(text);
    const auto ext = extension_length(text);
    const std::size_t k = ext ? 4 + std::min<std::size_t>(1 + *ext, 8) : 4;
    const std::size_t t = std::min(n / 2, k);
    std::size_t head = n >= t + 1 ? n - t - 1 : 0;
    while (head > 0 && is_unicode_white_space(chars[head - 1])) --head;
    return text_of(chars, 0, head) + "\u2026" + text_of(chars, chars.size() - t, chars.size());
}

}  // namespace norvik::desktop
