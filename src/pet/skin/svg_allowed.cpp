/*
 * Decides which elements, attributes and values a drawing may hold, by lists of what is allowed:
 * what is on no list is refused. An attribute enters through svg_attribute_fault, which looks in
 * the property table, then in the attribute table, and hands the value to the checker of its kind.
 * A style attribute is cut into declarations that go through the same property check. The checkers
 * read numbers with one scanner, svg_number_end. A fault comes back as a text in both languages,
 * none meaning allowed; the sole running state is the caller's count of path and point numbers.
 */
#include "pet/skin/svg_allowed.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::pet {
namespace {

constexpr auto npos = std::string_view::npos;

// These tests compare characters directly, so the locale does not matter and a byte outside ASCII
// fails them all.
bool svg_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool svg_digit(char c) { return c >= '0' && c <= '9'; }
bool svg_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool svg_hex(char c) { return svg_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Holds no quote, bracket, space, "#" or backslash, so an id made of these characters cannot end a
// url() early or start something else.
bool svg_id_char(char c) { return svg_letter(c) || svg_digit(c) || c == '_' || c == '-' || c == '.' || c == ':'; }

// The comparison is exact: callers lower the case first where case should not count, and pass the
// word as written where it should.
bool svg_listed(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// One past a number starting at `i` ("-1.5e3", ".5", "7."), or npos. No
// "inf" or "nan": the engine reads neither, and neither may a check.
std::size_t svg_number_end(std::string_view s, std::size_t i) {
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // Counts the digits on both sides of the point together, which lets "7." and ".5" pass while
    // "." and "-" alone are no number.
    std::size_t digits = 0;
    while (j < s.size() && svg_digit(s[j])) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && svg_digit(s[j])) ++j, ++digits;
    }
    if (digits == 0) return npos;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        // The exponent is taken only when a digit follows it. In "2em" the scan therefore stops
        // after the "2" and leaves "em" as a unit, while "2e3" is read whole.
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && svg_digit(s[k])) {
            while (k < s.size() && svg_digit(s[k])) ++k;
            j = k;
        }
    }
    return j;
}

bool is_svg_number(std::string_view s) { return !s.empty() && svg_number_end(s, 0) == s.size(); }

// A number with a unit the engine reads without a style sheet of its own.
bool is_svg_length(std::string_view s) {
    // For "12.5PX" the number ends at 4 and "px" is looked up. The empty entry in the list stands
    // for a bare number; a space before the unit is refused, since it stays part of the text
    // looked up.
    const std::size_t end = svg_number_end(s, 0);
    if (end == npos) return false;
    return svg_listed(ascii_lower(s.substr(end)), {"", "px", "pt", "pc", "mm", "cm", "in", "em", "ex", "%"});
}

// Checks the form and not the range: "0.5", "40%" and "1.7" all pass.
bool is_svg_share(std::string_view s) {
    const std::size_t end = svg_number_end(s, 0);
    return end != npos && (end == s.size() || s.substr(end) == "%");
}

// Numbers separated by spaces or commas: how many, or none.
std::optional<std::size_t> svg_number_list(std::string_view s) {
    // A separator is not required where the next number can be told apart: "1-2.5.5" counts as
    // three, 1, -2.5 and .5. An empty text gives 0 rather than none, so a caller that needs
    // numbers must test the count too. The loop ends because a number has at least one digit and
    // moves `i` on.
    std::size_t count = 0, i = 0;
    while (true) {
        while (i < s.size() && (svg_space(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) return count;
        const std::size_t end = svg_number_end(s, i);
        if (end == npos) return std::nullopt;
        ++count;
        i = end;
    }
}

// "#a0b", "#a0b1c2", "rgb(1 2 3 / 50%)", "hsl(...)", "teal", "currentColor":
// a colour in no form that holds another function or refers to anything.
bool is_svg_colour(std::string_view s) {
    if (s.starts_with('#')) {
        const std::string_view hex = s.substr(1);
        const std::size_t n = hex.size();
        // The short and long forms, with or without an alpha part: 3 or 4 digits, 6 or 8.
        return (n == 3 || n == 4 || n == 6 || n == 8) && std::all_of(hex.begin(), hex.end(), svg_hex);
    }
    const std::size_t open = s.find('(');
    // A bare word is not looked up in a list of colour names: up to 32 letters pass, and that is
    // also how "none" gets through for a paint.
    if (open == npos) return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), svg_letter);
    if (!svg_listed(ascii_lower(s.substr(0, open)), {"rgb", "rgba", "hsl", "hsla"}) || !s.ends_with(')')) return false;
    // The "(" was found and the text ends in ")", so the length cannot go below zero: for "rgb()"
    // it is 5 - 3 - 2 = 0.
    const std::string_view inside = s.substr(open + 1, s.size() - open - 2);
    // Letters let in units such as "120deg". How many parts there are, and their order, is not
    // checked.
    return std::all_of(inside.begin(), inside.end(), [](char c) {
        return svg_digit(c) || svg_letter(c) || svg_space(c) || c == '.' || c == '%' || c == ',' || c == '+' ||
               c == '-' || c == '/';
    });
}

// The kind of value a property takes, which picks the check in svg_property_fault. `dashes` is a
// kind of its own so that a dash pattern is refused with its own message.
enum class SvgValue { paint, colour, share, number, length, keywords, dashes };

struct SvgProperty {
    std::string_view name;
    SvgValue value;
    // An initializer_list does not own its words, so an entry has to be written in place in the
    // static table below, not copied from a passing temporary.
    std::initializer_list<std::string_view> words = {};  // for SvgValue::keywords, lower case
};

// The svg_properties a drawing may set, as attributes or in a style attribute.
const std::array<SvgProperty, 22>& svg_properties() {
    // The array size must follow the entries: one too many would add an entry with an empty name,
    // which a style declaration such as ":red" would then match.
    static const std::array<SvgProperty, 22> kSvgProperties{{
        {"fill", SvgValue::paint},
        {"stroke", SvgValue::paint},
        {"fill-opacity", SvgValue::share},
        {"stroke-opacity", SvgValue::share},
        {"opacity", SvgValue::share},
        {"stop-opacity", SvgValue::share},
        {"stop-color", SvgValue::colour},
        {"color", SvgValue::colour},
        {"stroke-width", SvgValue::length},
        {"stroke-dashoffset", SvgValue::length},
        {"stroke-miterlimit", SvgValue::number},
        {"stroke-dasharray", SvgValue::dashes},
        {"fill-rule", SvgValue::keywords, {"nonzero", "evenodd"}},
        {"clip-rule", SvgValue::keywords, {"nonzero", "evenodd"}},
        {"stroke-linecap", SvgValue::keywords, {"butt", "round", "square"}},
        {"stroke-linejoin", SvgValue::keywords, {"miter", "round", "bevel", "miter-clip", "arcs"}},
        {"display", SvgValue::keywords, {"inline", "block", "none"}},
        {"visibility", SvgValue::keywords, {"visible", "hidden", "collapse"}},
        {"paint-order", SvgValue::keywords, {"normal", "fill", "stroke", "markers"}},
        {"vector-effect", SvgValue::keywords, {"none", "non-scaling-stroke"}},
        // What a drawing program writes for every shape: of no effect here.
        {"font-variation-settings", SvgValue::keywords, {"normal"}},
        {"-inkscape-stroke", SvgValue::keywords, {"none", "hairline"}},
    }};
    return kSvgProperties;
}

// The match is by exact case: svg_style_fault lowers a name before asking, while an attribute name
// is looked up as written. The pointer stays valid, since the table is static.
const SvgProperty* svg_property_named(std::string_view name) {
    for (const auto& p : svg_properties()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

constexpr BiText kValueRefused{"valore di {} non ammesso ({})", "value of {} not allowed ({})"};
constexpr BiText kReferenceRefused{"riferimento non ammesso in {} ({}): solo url(#id) di un gradiente del disegno",
                                   "reference not allowed in {} ({}): only url(#id) of a gradient of the drawing"};
constexpr BiText kGradientOffShape{"{} con url() su <{}> non ammesso: il gradiente va sulle forme",
                                   "{} with url() on <{}> not allowed: a gradient goes on shapes"};
constexpr BiText kDashesRefused{"tratteggio non ammesso (stroke-dasharray {})", "dashes not allowed (stroke-dasharray {})"};
constexpr BiText kStylePropertyRefused{"proprietà di stile non ammessa ({})", "style property not allowed ({})"};
constexpr BiText kUnreadableData{"dati di {} non leggibili ({})", "unreadable data in {} ({})"};
constexpr BiText kSvgAttributeRefused{"attributo {} non ammesso su <{}>", "attribute {} not allowed on <{}>"};

BiString refused_svg_value(std::string_view what, std::string_view value) {
    return fill_both(kValueRefused, {what, error_excerpt(value)});
}

// A paint: a colour, none, or a gradient of this drawing by url(#id) with
// an optional colour after it. A gradient is allowed on shapes only: one on
// a group would be handed down to every shape inside.
std::optional<BiString> svg_paint_fault(std::string_view element, SvgElementRole role, std::string_view what,
                                       std::string_view value) {
    // The case is lowered for this test so that "URL(" takes the reference path too. Everything
    // else has to pass as a colour.
    if (!ascii_lower(value).starts_with("url(")) {
        if (is_svg_colour(value)) return std::nullopt;
        return refused_svg_value(what, value);
    }
    const std::size_t close = value.find(')');
    if (close == npos) return refused_svg_value(what, value);
    // The first four characters are "url(", so `close` is at least 4. In "url('#g1') red" it is 9:
    // the target is "'#g1'", then "#g1" without its quotes, and "red" is left as the fallback.
    std::string_view target = trim_ascii_space(value.substr(4, close - 4));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (target.size() >= 2 && (target.front() == '"' || target.front() == '\'') && target.back() == target.front()) {
        target = target.substr(1, target.size() - 2);
    }
    // Demanding "#" and at least one id character refuses a file name or an address. Only the form
    // is checked: whether the id belongs to a gradient is not looked up here.
    if (target.size() < 2 || target.front() != '#' ||
        !std::all_of(target.begin() + 1, target.end(), svg_id_char)) {
        return fill_both(kReferenceRefused, {what, error_excerpt(value)});
    }
    if (role != SvgElementRole::shape) {
        return fill_both(kGradientOffShape, {what, element});
    }
    // What follows the bracket must be empty or a colour, so a second url() cannot ride along
    // behind an accepted one.
    const std::string_view fallback = trim_ascii_space(value.substr(close + 1));
    if (!fallback.empty() && !is_svg_colour(fallback)) return refused_svg_value(what, value);
    return std::nullopt;
}

// Checks one value for an attribute and a style declaration alike. The order matters: the test for
// escapes and comments comes before any other, so the later ones see the text as the engine will.
std::optional<BiString> svg_property_fault(std::string_view element, SvgElementRole role, const SvgProperty& p,
                                          std::string_view raw) {
    const std::string_view value = trim_ascii_space(raw);
    // Escapes and comments are decoded by the engine's CSS reader before it
    // knows what a name is: no value here needs either.
    if (value.find('\\') != npos || value.find("/*") != npos) return refused_svg_value(p.name, value);
    // Accepted for every property. A gradient is refused on a group, so inheriting a fill from one
    // brings in no url().
    if (ascii_lower(value) == "inherit") return std::nullopt;
    bool good = false;
    switch (p.value) {
        case SvgValue::paint: return svg_paint_fault(element, role, p.name, value);
        case SvgValue::colour: good = is_svg_colour(value); break;
        case SvgValue::share: good = is_svg_share(value); break;
        case SvgValue::number: good = is_svg_number(value); break;
        case SvgValue::length: good = is_svg_length(value); break;
        case SvgValue::dashes:
            if (ascii_lower(value) == "none") return std::nullopt;
            // Any pattern is refused, a well-formed "4 2" included; "none" and "inherit" are what
            // a drawing may write.
            return fill_both(kDashesRefused, {error_excerpt(value)});
        // Each word must be on the property's list, as in "stroke fill" for paint-order. Order and
        // repeats are not checked.
        case SvgValue::keywords: {
            const std::string lower = ascii_lower(value);
            std::size_t i = 0;
            good = !lower.empty();
            while (good && i < lower.size()) {
                std::size_t end = lower.find_first_of(" \t\n\r\f", i);
                if (end == npos) end = lower.size();
                // Two spaces in a row give an empty word, with `end` equal to `i`, which is
                // skipped rather than looked up.
                if (end > i) good = std::find(p.words.begin(), p.words.end(),
                                              std::string_view(lower).substr(i, end - i)) != p.words.end();
                i = end + 1;
            }
            break;
        }
    }
    if (good) return std::nullopt;
    return refused_svg_value(p.name, value);
}

// "fill: red; stroke-width: 2 !important" with every property on the list.
std::optional<BiString> svg_style_fault(std::string_view element, SvgElementRole role, std::string_view style) {
    std::size_t i = 0;
    // `i` may equal the size, after a closing ";" for example: the rest is then empty and skipped,
    // and `end + 1` goes past the size and ends the loop.
    while (i <= style.size()) {
        // Cuts at every ";", even inside quotes or brackets. The pieces must then pass on their
        // own, so a url() cut in two is refused for want of its ")".
        std::size_t end = style.find(';', i);
        if (end == npos) end = style.size();
        const std::string_view declaration = trim_ascii_space(style.substr(i, end - i));
        i = end + 1;
        if (declaration.empty()) continue;
        const std::size_t colon = declaration.find(':');
        // Without a colon the name is left empty and no property is looked up; the message then
        // shows the whole declaration.
        const std::string name = ascii_lower(trim_ascii_space(declaration.substr(0, colon == npos ? 0 : colon)));
        const SvgProperty* p = colon == npos ? nullptr : svg_property_named(name);
        if (!p) {
            return fill_both(kStylePropertyRefused,
                             {error_excerpt(trim_ascii_space(colon == npos ? declaration : declaration.substr(0, colon)))});
        }
        std::string_view value = trim_ascii_space(declaration.substr(colon + 1));
        // "!important" is 10 characters long; trimming again turns "2 !important" into "2".
        // Written with a space after the "!", it stays in the value and is refused there.
        if (ascii_lower(value).ends_with("!important")) value = trim_ascii_space(value.substr(0, value.size() - 10));
        if (auto fault = svg_property_fault(element, role, *p, value)) return fault;
    }
    return std::nullopt;
}

// A transform list: matrix(), translate(), scale(), rotate(), skewX() and
// skewY() of plain numbers.
bool is_svg_transform(std::string_view s) {
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (svg_space(s[i]) || s[i] == ',')) ++i;
        if (i >= s.size()) return true;
        const std::size_t name_start = i;
        while (i < s.size() && svg_letter(s[i])) ++i;
        // Exact case, so "skewx" is refused. A missing name gives an empty word, which is on no
        // list either.
        if (!svg_listed(s.substr(name_start, i - name_start), {"matrix", "translate", "scale", "rotate", "skewX", "skewY"})) {
            return false;
        }
        while (i < s.size() && svg_space(s[i])) ++i;
        if (i >= s.size() || s[i] != '(') return false;
        const std::size_t close = s.find(')', i);
        if (close == npos) return false;
        // Reading up to the first ")" leaves no room for nesting: an inner "(" is no number and
        // makes the list unreadable.
        const auto count = svg_number_list(s.substr(i + 1, close - i - 1));
        // One bound serves all the functions, 6 being what matrix() takes; the right count for
        // each is not checked. "rotate(45 12 12) scale(2)" gives 3, then 1.
        if (!count || *count == 0 || *count > 6) return false;
        i = close + 1;
    }
}

// What an attribute's value must look like; `any` means that the value is not looked at.
enum class SvgAttributeKind {
    any, box, aspect, length, length_or_auto, path, points, transform, units, spread, share, style, gradient_ref
};

// Names match by exact case, as in XML: "viewBox" is found, "viewbox" is not. None means the
// attribute is refused, so adding a name to this table is what allows it.
std::optional<SvgAttributeKind> svg_attribute_kind(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, SvgAttributeKind>, 32> kSvgAttributes{{
        {"id", SvgAttributeKind::any},           {"class", SvgAttributeKind::any},         {"version", SvgAttributeKind::any},
        {"baseProfile", SvgAttributeKind::any},  {"viewBox", SvgAttributeKind::box},       {"preserveAspectRatio", SvgAttributeKind::aspect},
        {"x", SvgAttributeKind::length},         {"y", SvgAttributeKind::length},          {"width", SvgAttributeKind::length},
        {"height", SvgAttributeKind::length},    {"cx", SvgAttributeKind::length},         {"cy", SvgAttributeKind::length},
        {"r", SvgAttributeKind::length},         {"rx", SvgAttributeKind::length_or_auto}, {"ry", SvgAttributeKind::length_or_auto},
        {"x1", SvgAttributeKind::length},        {"y1", SvgAttributeKind::length},         {"x2", SvgAttributeKind::length},
        {"y2", SvgAttributeKind::length},        {"fx", SvgAttributeKind::length},         {"fy", SvgAttributeKind::length},
        {"fr", SvgAttributeKind::length},        {"d", SvgAttributeKind::path},            {"points", SvgAttributeKind::points},
        {"transform", SvgAttributeKind::transform}, {"gradientTransform", SvgAttributeKind::transform},
        {"gradientUnits", SvgAttributeKind::units}, {"spreadMethod", SvgAttributeKind::spread}, {"offset", SvgAttributeKind::share},
        {"style", SvgAttributeKind::style},      {"xmlns", SvgAttributeKind::any},         {"href", SvgAttributeKind::gradient_ref},
    }};
    for (const auto& [n, kind] : kSvgAttributes) {
        if (n == name) return kind;
    }
    return std::nullopt;
}

}  // namespace

// Gives an element's role, which decides whether a gradient may be used on it. None means a name
// on no list, such as "script", "image" or "use".
std::optional<SvgElementRole> svg_element_role(std::string_view name) {
    if (svg_listed(name, {"svg", "g", "defs"})) return SvgElementRole::container;
    if (svg_listed(name, {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"})) return SvgElementRole::shape;
    if (svg_listed(name, {"linearGradient", "radialGradient", "stop"})) return SvgElementRole::paint;
    if (svg_listed(name, {"title", "desc", "metadata"})) return SvgElementRole::words;
    return std::nullopt;
}

// Counts the numbers in path data, or in a points list when `commands` is false and a letter makes
// the data unreadable. "M10-5.5L3,4z" gives 4. Whether a command has the right number of values is
// not checked.
std::optional<std::size_t> svg_path_numbers(std::string_view data, bool commands) {
    static constexpr std::string_view kCommands = "MmLlHhVvCcSsQqTtAaZz";
    std::size_t count = 0, i = 0;
    while (i < data.size()) {
        const char c = data[i];
        if (svg_space(c) || c == ',' || (commands && kCommands.find(c) != npos)) {
            ++i;
            continue;
        }
        const std::size_t end = svg_number_end(data, i);
        if (end == npos) return std::nullopt;
        ++count;
        i = end;
    }
    return count;
}

BiString refused_svg_attribute(std::string_view attribute, std::string_view element) {
    return fill_both(kSvgAttributeRefused, {error_excerpt(attribute), element});
}

std::optional<BiString> svg_attribute_fault(std::string_view element, SvgElementRole role,
                                               std::string_view attribute, std::string_view value,
                                               std::size_t& numbers) {
    // Properties come first, so "fill" as an attribute meets the same rules as in a style.
    if (const SvgProperty* p = svg_property_named(attribute)) return svg_property_fault(element, role, *p, value);
    const auto kind = svg_attribute_kind(attribute);
    if (!kind) return refused_svg_attribute(attribute, element);
    const std::string_view v = trim_ascii_space(value);
    bool good = true;
    switch (*kind) {
        case SvgAttributeKind::any: break;
        // An unreadable list gives none, which does not equal 4, so this one comparison refuses it
        // as well as a wrong count.
        case SvgAttributeKind::box: good = svg_number_list(v) == 4u; break;
        case SvgAttributeKind::aspect:
            good = std::all_of(v.begin(), v.end(), [](char c) { return svg_letter(c) || svg_space(c); });
            break;
        case SvgAttributeKind::length: good = is_svg_length(v); break;
        case SvgAttributeKind::length_or_auto: good = v == "auto" || is_svg_length(v); break;
        case SvgAttributeKind::path:
        case SvgAttributeKind::points: {
            const auto count = svg_path_numbers(v, *kind == SvgAttributeKind::path);
            if (!count) return fill_both(kUnreadableData, {attribute, error_excerpt(v)});
            // Added to the caller's total and never reset here, so the caller sets the starting
            // value, can sum over many attributes, and must apply any limit itself.
            numbers += *count;
            break;
        }
        case SvgAttributeKind::transform: good = is_svg_transform(v); break;
        case SvgAttributeKind::units: good = v == "userSpaceOnUse" || v == "objectBoundingBox"; break;
        case SvgAttributeKind::spread: good = svg_listed(v, {"pad", "reflect", "repeat"}); break;
        case SvgAttributeKind::share: good = is_svg_share(v); break;
        case SvgAttributeKind::style: return svg_style_fault(element, role, value);
        case SvgAttributeKind::gradient_ref:
            // A gradient may take its stops from another one of the drawing:
            // nothing else is copied by reference.
            if (element != "linearGradient" && element != "radialGradient") {
                // Elsewhere the attribute itself is refused, whatever its value, so the message
                // names the element.
                return refused_svg_attribute(attribute, element);
            }
            // The value must start with "#" and go on with at least one id character, so it can
            // point only inside the same drawing.
            good = v.size() >= 2 && v.front() == '#' && std::all_of(v.begin() + 1, v.end(), svg_id_char);
            break;
    }
    if (good) return std::nullopt;
    return refused_svg_value(attribute, v);
}

}  // namespace norvik::pet
