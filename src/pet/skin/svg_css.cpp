#include "pet/skin/svg_css.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/unicode_text.h"

namespace norvik::pet {
namespace {

constexpr auto npos = std::string_view::npos;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool starts_ident(char c) { return (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

// One escape at `at` (a backslash) appended to `out`; the index after it.
std::size_t decode_escape(std::string_view css, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    if (i >= css.size()) return i;
    const char c = css[i];
    if (c == '\n' || c == '\r' || c == '\f') return i + 1;  // a line continued
    if (!is_hex(c)) {
        out += c;
        return i + 1;
    }
    std::size_t end = i;
    while (end < css.size() && end - i < 6 && is_hex(css[end])) ++end;
    std::uint32_t value = 0;
    std::from_chars(css.data() + i, css.data() + end, value, 16);
    if (end < css.size() && css.substr(end).starts_with("\r\n")) end += 2;
    else if (end < css.size() && is_css_space(css[end])) ++end;
    const bool valid = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    append_utf8(out, valid ? static_cast<char32_t>(value) : U'\uFFFD');
    return end;
}

// The end of a block opened just before `from` (the index of its closing
// bracket, or the text's end), across nested brackets and strings.
std::size_t block_end(std::string_view s, std::size_t from) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) return i;
            --depth;
        }
    }
    return s.size();
}

// Calls fn(name, open) for every function in the lower-case text: its name
// and the index of its opening bracket.
template <typename Fn>
void for_each_function(std::string_view lower, Fn&& fn) {
    for (std::size_t open = lower.find('('); open != npos; open = lower.find('(', open + 1)) {
        std::size_t start = open;
        while (start > 0 && is_ident_char(lower[start - 1])) --start;
        fn(lower.substr(start, open - start), open);
    }
}

// The reference inside url( ... ): a quoted text, or else what comes before
// the first space or bracket (spaces inside an unquoted address spoil it).
std::string_view url_target(std::string_view plain, std::size_t open) {
    std::size_t at = open + 1;
    while (at < plain.size() && is_css_space(plain[at])) ++at;
    if (at < plain.size() && (plain[at] == '"' || plain[at] == '\'')) {
        const std::size_t end = std::min(plain.find(plain[at], at + 1), plain.size());
        return plain.substr(at + 1, end - at - 1);
    }
    std::size_t end = at;
    while (end < plain.size() && !is_css_space(plain[end]) && plain[end] != ')' && plain[end] != '(' &&
           plain[end] != '"' && plain[end] != '\'') {
        ++end;
    }
    return plain.substr(at, end - at);
}

// The top-level items of a value (split at spaces and commas), each a word
// or a whole function with its brackets.
std::vector<std::string_view> items_of(std::string_view value) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (is_css_space(value[i]) || value[i] == ',')) ++i;
        if (i >= value.size()) break;
        std::size_t end = i;
        while (end < value.size() && !is_css_space(value[end]) && value[end] != ',') {
            if (value[end] == '(') end = block_end(value, end + 1);
            if (end < value.size()) ++end;
        }
        out.push_back(value.substr(i, end - i));
        i = end;
    }
    return out;
}

// A colour function: its arguments are no length.
bool colour_function(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kColours{
        "rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color", "color-mix", "device-cmyk"};
    return std::find(kColours.begin(), kColours.end(), name) != kColours.end();
}

struct CssLength {
    double written = 0;  // the number as the text has it
    double user = 0;     // in user units
};

// The lengths among a shadow's or a blur's items; none when an item is
// neither a length the drawing fixes, a colour nor a keyword.
std::optional<std::vector<CssLength>> lengths_among(const std::vector<std::string_view>& items) {
    std::vector<CssLength> out;
    for (const std::string_view item : items) {
        if (item.starts_with('#')) continue;  // a colour
        if (starts_ident(item[0]) || (item.size() > 1 && item[0] == '-' && starts_ident(item[1]))) {
            const std::size_t open = item.find('(');
            if (open == npos) continue;  // a colour's name, inset, none
            const std::string_view inside = item.substr(open + 1);
            if (colour_function(item.substr(0, open)) && inside.find('(') == npos) continue;
            return std::nullopt;  // calc(), var(), env(), ...
        }
        const std::size_t start = item[0] == '+' ? 1 : 0;
        double value = 0;
        const auto [end, ec] = std::from_chars(item.data() + start, item.data() + item.size(), value);
        if (ec == std::errc::invalid_argument) return std::nullopt;
        if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
        const auto unit = css_unit_size(item.substr(static_cast<std::size_t>(end - item.data())));
        if (!unit) return std::nullopt;
        out.push_back({value, value * *unit});
    }
    return out;
}

std::string unreadable_value(std::string_view what, std::string_view value) {
    return fmt::format("valore di {} non leggibile ({})", what, error_excerpt(trim_ascii_space(value)));
}

// The fault of one blur or shadow: the lengths from index `radius` on are
// its blur radius (and what an invalid value adds after it).
std::optional<std::string> radius_fault(std::string_view what, std::string_view value, std::size_t radius,
                                        double most) {
    const auto lengths = lengths_among(items_of(value));
    if (!lengths) return unreadable_value(what, value);
    for (std::size_t i = radius; i < lengths->size(); ++i) {
        const CssLength& r = (*lengths)[i];
        if (!(std::abs(r.user) <= most)) {
            return fmt::format("il raggio di {} troppo grande ({:g}, al massimo {:g})", what, r.written, most);
        }
    }
    return std::nullopt;
}

// text-shadow and box-shadow declarations: each shadow's third length is
// its blur radius.
std::optional<std::string> shadow_fault(std::string_view lower, double most) {
    std::size_t at = lower.find("shadow");
    for (; at != npos; at = lower.find("shadow", at + 1)) {
        std::size_t start = at, end = at + 6;
        while (start > 0 && is_ident_char(lower[start - 1])) --start;
        while (end < lower.size() && is_ident_char(lower[end])) ++end;
        at = end - 1;  // the next search starts past this name
        const std::string_view property = lower.substr(start, end - start);
        if (property != "text-shadow" && !property.ends_with("box-shadow")) continue;
        while (end < lower.size() && is_css_space(lower[end])) ++end;
        if (end >= lower.size() || lower[end] != ':') continue;
        std::size_t stop = end + 1;
        while (stop < lower.size() && lower[stop] != ';' && lower[stop] != '}' && lower[stop] != '!') {
            stop = lower[stop] == '(' ? block_end(lower, stop + 1) + 1 : stop + 1;
        }
        const std::string_view value = lower.substr(end + 1, std::min(stop, lower.size()) - end - 1);
        at = std::min(stop, lower.size());  // the next declaration, not one inside this value
        std::size_t from = 0;
        while (from <= value.size()) {
            std::size_t comma = from;
            while (comma < value.size() && value[comma] != ',') {
                comma = value[comma] == '(' ? block_end(value, comma + 1) + 1 : comma + 1;
            }
            comma = std::min(comma, value.size());
            if (auto fault = radius_fault(property, value.substr(from, comma - from), 2, most)) return fault;
            from = comma + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> css_unit_size(std::string_view unit) {
    static constexpr std::array<std::pair<std::string_view, double>, 8> kUnits{{
        {"", 1.0}, {"px", 1.0}, {"in", 96.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}, {"q", 96.0 / 101.6},
        {"pt", 96.0 / 72.0}, {"pc", 16.0},
    }};
    for (const auto& [name, size] : kUnits) {
        if (equal_ignoring_ascii_case(name, unit)) return size;
    }
    return std::nullopt;
}

std::string plain_css(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    char quote = 0;
    std::size_t i = 0;
    while (i < css.size()) {
        const char c = css[i];
        if (!quote && css.substr(i).starts_with("/*")) {
            const std::size_t end = css.find("*/", i + 2);
            i = end == npos ? css.size() : end + 2;
            continue;
        }
        if (c == '\\') {
            i = decode_escape(css, i, out);
            continue;
        }
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
        out += c;
        ++i;
    }
    return out;
}

CssUse css_use(std::string_view plain) {
    static constexpr std::array<std::string_view, 10> kFilterFunctions{
        "blur", "brightness", "contrast", "drop-shadow", "grayscale", "hue-rotate", "invert", "opacity", "saturate",
        "sepia"};
    const std::string lower = ascii_lower(plain);
    CssUse use;
    for_each_function(lower, [&](std::string_view name, std::size_t open) {
        if (name == "url") {
            const std::string_view target = url_target(plain, open);
            if (target.starts_with('#')) use.ids.emplace_back(target.substr(1));
        }
        if (std::find(kFilterFunctions.begin(), kFilterFunctions.end(), name) != kFilterFunctions.end()) {
            ++use.filter_functions;
        }
    });
    use.filter = lower.find("filter") != npos;
    use.transform = lower.find("transform") != npos || lower.find("zoom") != npos;
    for (std::size_t at = lower.find("scale"); at != npos && !use.transform; at = lower.find("scale", at + 1)) {
        // The scale property, not grayscale().
        use.transform = at == 0 || !is_ident_char(lower[at - 1]);
    }
    use.motion = lower.find("animation") != npos || lower.find("transition") != npos ||
                 lower.find("keyframes") != npos;
    return use;
}

std::optional<std::string> css_fault(std::string_view plain, double most_blur) {
    static constexpr std::array<std::string_view, 9> kImageFunctions{
        "image",   "image-set", "-webkit-image-set", "cross-fade", "-webkit-cross-fade",
        "element", "-moz-element", "-webkit-canvas", "paint"};
    const std::string lower = ascii_lower(plain);
    if (lower.find("@import") != npos) return std::string("@import non ammesso");
    std::optional<std::string> fault;
    for_each_function(lower, [&](std::string_view name, std::size_t open) {
        if (fault) return;
        if (name == "url" || name == "src") {
            const std::string_view target = url_target(plain, open);
            if (!target.starts_with('#')) {
                fault = fmt::format("riferimento fuori dal disegno non ammesso ({})", error_excerpt(target));
            }
        } else if (std::find(kImageFunctions.begin(), kImageFunctions.end(), name) != kImageFunctions.end()) {
            fault = fmt::format("{}() non ammesso", name);
        } else if (name == "blur" || name == "drop-shadow") {
            const std::size_t close = block_end(lower, open + 1);
            const std::string_view inside = std::string_view(lower).substr(open + 1, close - open - 1);
            fault = radius_fault(name, inside, name == "blur" ? 0 : 2, most_blur);
        }
    });
    if (fault) return fault;
    return shadow_fault(lower, most_blur);
}

}  // namespace norvik::pet
