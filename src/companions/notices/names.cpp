#include "companions/notices/names.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace norvik::companions {

std::string display_name(const std::filesystem::path& path) {
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..") return utf8_lossy(path.native());
    return utf8_lossy(name.native());
}

std::string shorten_name(std::string_view text, std::size_t n) {
    const std::size_t length = utf8_length(text);
    if (length <= n) return std::string(text);
    std::size_t tail = 4;
    const auto dot = text.rfind('.');
    if (dot != std::string_view::npos && dot != 0 && text != "..") {
        tail = 4 + std::min<std::size_t>(1 + utf8_length(text.substr(dot + 1)), 8);
    }
    const std::size_t t = std::min(n / 2, tail);
    const std::size_t head = n >= t + 1 ? n - t - 1 : 0;
    std::string out(utf8_prefix(text, head));
    out += "…";
    // The last t characters: skip the first (length - t).
    std::size_t i = 0, skipped = 0;
    while (skipped < length - t && i < text.size()) {
        (void)next_char(text, i);
        ++skipped;
    }
    out += text.substr(i);
    return out;
}

}  // namespace norvik::companions
