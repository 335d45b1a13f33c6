#include "pet/skin/svg_allowed.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/unicode_text.h"

namespace norvik::pet {
namespace {

constexpr auto npos = std::string_view::npos;

bool svg_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool svg_digit(char c) { return c >= '0' && c <= '9'; }
bool svg_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool svg_hex(char c) { return svg_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool id_char(char c) { return svg_letter(c) || svg_digit(c) || c == '_' || c == '-' || c == '.' || c == ':'; }

bool listed(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// One past a number starting at `i` ("-1.5e3", ".5", "7."), or npos. No
// "inf" or "nan": the engine reads neither, and neither may a check.
std::size_t number_end(std::string_view s, std::size_t i) {
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s.size() && svg_digit(s[j])) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && svg_digit(s[j])) ++j, ++digits;
    }
    if (digits == 0) return npos;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && svg_digit(s[k])) {
            while (k < s.size() && svg_digit(s[k])) ++k;
            j = k;
        }
    }
    return j;
}

bool is_number(std::string_view s) { return !s.empty() && number_end(s, 0) == s.size(); }

// A number with a unit the engine reads without a style sheet of its own.
bool is_length(std::string_view s) {
    const std::size_t end = number_end(s, 0);
    if (end == npos) return false;
    return listed(ascii_lower(s.substr(end)), {"", "px", "pt", "pc", "mm", "cm", "in", "em", "ex", "%"});
}

bool is_share(std::string_view s) {
    const std::size_t end = number_end(s, 0);
    return end != npos && (end == s.size() || s.substr(end) == "%");
}

// Numbers separated by spaces or commas: how many, or none.
std::optional<std::size_t> number_list(std::string_view s) {
    std::size_t count = 0, i = 0;
    while (true) {
        while (i < s.size() && (svg_space(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) return count;
        const std::size_t end = number_end(s, i);
        if (end == npos) return std::nullopt;
        ++count;
        i = end;
    }
}

// "#a0b", "#a0b1c2", "rgb(1 2 3 / 50%)", "hsl(...)", "teal", "currentColor":
// a colour in no form that holds another function or refers to anything.
bool is_colour(std::string_view s) {
    if (s.starts_with('#')) {
        const std::string_view hex = s.substr(1);
        const std::size_t n = hex.size();
        return (n == 3 || n == 4 || n == 6 || n == 8) && std::all_of(hex.begin(), hex.end(), svg_hex);
    }
    const std::size_t open = s.find('(');
    if (open == npos) return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), svg_letter);
    if (!listed(ascii_lower(s.substr(0, open)), {"rgb", "rgba", "hsl", "hsla"}) || !s.ends_with(')')) return false;
    const std::string_view inside = s.substr(open + 1, s.size() - open - 2);
    return std::all_of(inside.begin(), inside.end(), [](char c) {
        return svg_digit(c) || svg_letter(c) || svg_space(c) || c == '.' || c == '%' || c == ',' || c == '+' ||
               c == '-' || c == '/';
    });
}

enum class Value { paint, colour, share, number, length, keywords, dashes };

struct Property {
    std::string_view name;
    Value value;
    std::initializer_list<std::string_view> words = {};  // for Value::keywords, lower case
};

// The properties a drawing may set, as attributes or in a style attribute.
const std::array<Property, 22>& properties() {
    static const std::array<Property, 22> kProperties{{
        {"fill", Value::paint},
        {"stroke", Value::paint},
        {"fill-opacity", Value::share},
        {"stroke-opacity", Value::share},
        {"opacity", Value::share},
        {"stop-opacity", Value::share},
        {"stop-color", Value::colour},
        {"color", Value::colour},
        {"stroke-width", Value::length},
        {"stroke-dashoffset", Value::length},
        {"stroke-miterlimit", Value::number},
        {"stroke-dasharray", Value::dashes},
        {"fill-rule", Value::keywords, {"nonzero", "evenodd"}},
        {"clip-rule", Value::keywords, {"nonzero", "evenodd"}},
        {"stroke-linecap", Value::keywords, {"butt", "round", "square"}},
        {"stroke-linejoin", Value::keywords, {"miter", "round", "bevel", "miter-clip", "arcs"}},
        {"display", Value::keywords, {"inline", "block", "none"}},
        {"visibility", Value::keywords, {"visible", "hidden", "collapse"}},
        {"paint-order", Value::keywords, {"normal", "fill", "stroke", "markers"}},
        {"vector-effect", Value::keywords, {"none", "non-scaling-stroke"}},
        // What a drawing program writes for every shape: of no effect here.
        {"font-variation-settings", Value::keywords, {"normal"}},
        {"-inkscape-stroke", Value::keywords, {"none", "hairline"}},
    }};
    return kProperties;
}

const Property* property_named(std::string_view name) {
    for (const auto& p : properties()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::string refused_value(std::string_view what, std::string_view value) {
    return fmt::format("valore di {} non ammesso ({})", what, error_excerpt(value));
}

// A paint: a colour, none, or a gradient of this drawing by url(#id) with
// an optional colour after it. A gradient is allowed on shapes only: one on
// a group would be handed down to every shape inside.
std::optional<std::string> paint_fault(std::string_view element, SvgElementRole role, std::string_view what,
                                       std::string_view value) {
    if (!ascii_lower(value).starts_with("url(")) {
        if (is_colour(value)) return std::nullopt;
        return refused_value(what, value);
    }
    const std::size_t close = value.find(')');
    if (close == npos) return refused_value(what, value);
    std::string_view target = trim_ascii_space(value.substr(4, close - 4));
    if (target.size() >= 2 && (target.front() == '"' || target.front() == '\'') && target.back() == target.front()) {
        target = target.substr(1, target.size() - 2);
    }
    if (target.size() < 2 || target.front() != '#' ||
        !std::all_of(target.begin() + 1, target.end(), id_char)) {
        return fmt::format("riferimento non ammesso in {} ({}): solo url(#id) di un gradiente del disegno", what,
                           error_excerpt(value));
    }
    if (role != SvgElementRole::shape) {
        return fmt::format("{} con url() su <{}> non ammesso: il gradiente va sulle forme", what, element);
    }
    const std::string_view fallback = trim_ascii_space(value.substr(close + 1));
    if (!fallback.empty() && !is_colour(fallback)) return refused_value(what, value);
    return std::nullopt;
}

std::optional<std::string> property_fault(std::string_view element, SvgElementRole role, const Property& p,
                                          std::string_view raw) {
    const std::string_view value = trim_ascii_space(raw);
    // Escapes and comments are decoded by the engine's CSS reader before it
    // knows what a name is: no value here needs either.
    if (value.find('\\') != npos || value.find("/*") != npos) return refused_value(p.name, value);
    if (ascii_lower(value) == "inherit") return std::nullopt;
    bool good = false;
    switch (p.value) {
        case Value::paint: return paint_fault(element, role, p.name, value);
        case Value::colour: good = is_colour(value); break;
        case Value::share: good = is_share(value); break;
        case Value::number: good = is_number(value); break;
        case Value::length: good = is_length(value); break;
        case Value::dashes:
            if (ascii_lower(value) == "none") return std::nullopt;
            return fmt::format("tratteggio non ammesso (stroke-dasharray {})", error_excerpt(value));
        case Value::keywords: {
            const std::string lower = ascii_lower(value);
            std::size_t i = 0;
            good = !lower.empty();
            while (good && i < lower.size()) {
                std::size_t end = lower.find_first_of(" \t\n\r\f", i);
                if (end == npos) end = lower.size();
                if (end > i) good = std::find(p.words.begin(), p.words.end(),
                                              std::string_view(lower).substr(i, end - i)) != p.words.end();
                i = end + 1;
            }
            break;
        }
    }
    if (good) return std::nullopt;
    return refused_value(p.name, value);
}

// "fill: red; stroke-width: 2 !important" with every property on the list.
std::optional<std::string> style_fault(std::string_view element, SvgElementRole role, std::string_view style) {
    std::size_t i = 0;
    while (i <= style.size()) {
        std::size_t end = style.find(';', i);
        if (end == npos) end = style.size();
        const std::string_view declaration = trim_ascii_space(style.substr(i, end - i));
        i = end + 1;
        if (declaration.empty()) continue;
        const std::size_t colon = declaration.find(':');
        const std::string name = ascii_lower(trim_ascii_space(declaration.substr(0, colon == npos ? 0 : colon)));
        const Property* p = colon == npos ? nullptr : property_named(name);
        if (!p) {
            return fmt::format("proprietà di stile non ammessa ({})",
                               error_excerpt(trim_ascii_space(colon == npos ? declaration : declaration.substr(0, colon))));
        }
        std::string_view value = trim_ascii_space(declaration.substr(colon + 1));
        if (ascii_lower(value).ends_with("!important")) value = trim_ascii_space(value.substr(0, value.size() - 10));
        if (auto fault = property_fault(element, role, *p, value)) return fault;
    }
    return std::nullopt;
}

// A transform list: matrix(), translate(), scale(), rotate(), skewX() and
// skewY() of plain numbers.
bool is_transform(std::string_view s) {
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (svg_space(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) return true;
        const std::size_t name_start = i;
        while (i < s.size() && svg_letter(s[i])) ++i;
        if (!listed(s.substr(name_start, i - name_start), {"matrix", "translate", "scale", "rotate", "skewX", "skewY"})) {
            return false;
        }
        while (i < s.size() && svg_space(s[i])) ++i;
        if (i >= s.size() || s[i] != '(') return false;
        const std::size_t close = s.find(')', i);
        if (close == npos) return false;
        const auto count = number_list(s.substr(i + 1, close - i - 1));
        if (!count || *count == 0 || *count > 6) return false;
        i = close + 1;
    }
}

enum class Attribute {
    any, box, aspect, length, length_or_auto, path, points, transform, units, spread, share, style, gradient_ref
};

std::optional<Attribute> attribute_kind(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Attribute>, 32> kAttributes{{
        {"id", Attribute::any},           {"class", Attribute::any},         {"version", Attribute::any},
        {"baseProfile", Attribute::any},  {"viewBox", Attribute::box},       {"preserveAspectRatio", Attribute::aspect},
        {"x", Attribute::length},         {"y", Attribute::length},          {"width", Attribute::length},
        {"height", Attribute::length},    {"cx", Attribute::length},         {"cy", Attribute::length},
        {"r", Attribute::length},         {"rx", Attribute::length_or_auto}, {"ry", Attribute::length_or_auto},
        {"x1", Attribute::length},        {"y1", Attribute::length},         {"x2", Attribute::length},
        {"y2", Attribute::length},        {"fx", Attribute::length},         {"fy", Attribute::length},
        {"fr", Attribute::length},        {"d", Attribute::path},            {"points", Attribute::points},
        {"transform", Attribute::transform}, {"gradientTransform", Attribute::transform},
        {"gradientUnits", Attribute::units}, {"spreadMethod", Attribute::spread}, {"offset", Attribute::share},
        {"style", Attribute::style},      {"xmlns", Attribute::any},         {"href", Attribute::gradient_ref},
    }};
    for (const auto& [n, kind] : kAttributes) {
        if (n == name) return kind;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SvgElementRole> svg_element_role(std::string_view name) {
    if (listed(name, {"svg", "g", "defs"})) return SvgElementRole::container;
    if (listed(name, {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"})) return SvgElementRole::shape;
    if (listed(name, {"linearGradient", "radialGradient", "stop"})) return SvgElementRole::paint;
    if (listed(name, {"title", "desc", "metadata"})) return SvgElementRole::words;
    return std::nullopt;
}

std::optional<std::size_t> svg_path_numbers(std::string_view data, bool commands) {
    static constexpr std::string_view kCommands = "MmLlHhVvCcSsQqTtAaZz";
    std::size_t count = 0, i = 0;
    while (i < data.size()) {
        const char c = data[i];
        if (svg_space(c) || c == ',' || (commands && kCommands.find(c) != npos)) {
            ++i;
            continue;
        }
        const std::size_t end = number_end(data, i);
        if (end == npos) return std::nullopt;
        ++count;
        i = end;
    }
    return count;
}

std::optional<std::string> svg_attribute_fault(std::string_view element, SvgElementRole role,
                                               std::string_view attribute, std::string_view value,
                                               std::size_t& numbers) {
    if (const Property* p = property_named(attribute)) return property_fault(element, role, *p, value);
    const auto kind = attribute_kind(attribute);
    if (!kind) return fmt::format("attributo {} non ammesso su <{}>", error_excerpt(attribute), element);
    const std::string_view v = trim_ascii_space(value);
    bool good = true;
    switch (*kind) {
        case Attribute::any: break;
        case Attribute::box: good = number_list(v) == 4u; break;
        case Attribute::aspect:
            good = std::all_of(v.begin(), v.end(), [](char c) { return svg_letter(c) || svg_space(c); });
            break;
        case Attribute::length: good = is_length(v); break;
        case Attribute::length_or_auto: good = v == "auto" || is_length(v); break;
        case Attribute::path:
        case Attribute::points: {
            const auto count = svg_path_numbers(v, *kind == Attribute::path);
            if (!count) return fmt::format("dati di {} non leggibili ({})", attribute, error_excerpt(v));
            numbers += *count;
            break;
        }
        case Attribute::transform: good = is_transform(v); break;
        case Attribute::units: good = v == "userSpaceOnUse" || v == "objectBoundingBox"; break;
        case Attribute::spread: good = listed(v, {"pad", "reflect", "repeat"}); break;
        case Attribute::share: good = is_share(v); break;
        case Attribute::style: return style_fault(element, role, value);
        case Attribute::gradient_ref:
            // A gradient may take its stops from another one of the drawing:
            // nothing else is copied by reference.
            if (element != "linearGradient" && element != "radialGradient") {
                return fmt::format("attributo {} non ammesso su <{}>", attribute, element);
            }
            good = v.size() >= 2 && v.front() == '#' && std::all_of(v.begin() + 1, v.end(), id_char);
            break;
    }
    if (good) return std::nullopt;
    return refused_value(attribute, v);
}

}  // namespace norvik::pet
