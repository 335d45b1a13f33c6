#include "pet/skin/svg_filter_bounds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/ascii_text.h"

namespace norvik::pet {
namespace {

constexpr double kDefaultSide = 160.0;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

struct Length {
    double value = 0;
    std::string_view unit;
};

// The CSS units a length may carry, in user units (CSS pixels); font
// relative ones at the engine's default font size.
std::optional<double> unit_factor(std::string_view unit) {
    static constexpr std::array<std::pair<std::string_view, double>, 9> kUnits{{
        {"", 1.0}, {"px", 1.0}, {"in", 96.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4},
        {"pt", 96.0 / 72.0}, {"pc", 16.0}, {"em", 16.0}, {"ex", 8.0},
    }};
    for (const auto& [name, factor] : kUnits) {
        if (name == unit) return factor;
    }
    return std::nullopt;
}

// The lengths of a list ("4", "4 2", "1.5e1,3px", "120%"). A number past
// what a double holds reads as infinite: the engine would take it as huge.
// What is no number at all ends the list: the engine ignores such a value.
std::vector<Length> lengths(std::string_view text) {
    std::vector<Length> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        if (at >= text.size()) break;
        std::size_t start = at;
        if (text[start] == '+') ++start;
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        if (ec == std::errc::invalid_argument) break;
        if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
        at = static_cast<std::size_t>(end - text.data());
        const std::size_t unit_start = at;
        while (at < text.size() && (std::isalpha(static_cast<unsigned char>(text[at])) || text[at] == '%')) ++at;
        out.push_back({value, text.substr(unit_start, at - unit_start)});
    }
    return out;
}

std::string too_large(std::string_view what, std::string_view element, double value, double most,
                      std::string_view unit = "") {
    return fmt::format("{} di {} troppo grande ({:g}{}, al massimo {:g}{})", what, element, value, unit, most, unit);
}

const std::string* find(SvgAttributes attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) return &value;
    }
    return nullptr;
}

// The first of the attribute's numbers, in units of `per_unit`, beyond
// `most`; lengths in percent count against `percent_of`.
std::optional<std::string> list_fault(SvgAttributes attributes, std::string_view name, std::string_view element,
                                      double most, double per_unit = 1.0, double percent_of = 0.0) {
    const std::string* text = find(attributes, name);
    if (!text) return std::nullopt;
    for (const Length& l : lengths(*text)) {
        if (l.unit == "%") {
            if (!(std::abs(l.value / 100.0 * percent_of) <= most)) {
                return too_large(name, element, l.value, most / percent_of * 100.0, "%");
            }
            continue;
        }
        const auto factor = unit_factor(ascii_lower(l.unit));
        if (!factor) continue;
        if (!(std::abs(l.value * *factor / per_unit) <= most)) {
            return too_large(name, element, l.value, most * per_unit);
        }
    }
    return std::nullopt;
}

// A filter region, as a share of its element's box or of the drawing.
std::optional<std::string> region_fault(SvgAttributes attributes, double side) {
    const std::string* units = find(attributes, "filterUnits");
    const bool user_space = units && *units == "userSpaceOnUse";
    const double per_unit = user_space ? side : 1.0;
    for (const std::string_view offset : {"x", "y"}) {
        if (auto fault = list_fault(attributes, offset, "filter", kSvgMostRegionOffset, per_unit, 1.0)) return fault;
    }
    for (const std::string_view extent : {"width", "height"}) {
        if (auto fault = list_fault(attributes, extent, "filter", kSvgMostRegionSide, per_unit, 1.0)) return fault;
    }
    return list_fault(attributes, "filterRes", "filter", kSvgMostFilterRes);
}

}  // namespace

std::optional<std::string> filter_element_fault(std::string_view element, SvgAttributes attributes,
                                                double drawing_side, SvgUnits primitive_units) {
    if (element == "filter") return region_fault(attributes, drawing_side);
    // Lengths of a step: in the drawing's units, or shares of the element's box.
    const double per_unit = primitive_units == SvgUnits::user_space ? drawing_side : 1.0;
    if (element == "feGaussianBlur" || element == "feDropShadow") {
        return list_fault(attributes, "stdDeviation", element, kSvgMostBlurShare, per_unit);
    }
    if (element == "feMorphology") return list_fault(attributes, "radius", element, kSvgMostMorphologyShare, per_unit);
    if (element == "feTurbulence") return list_fault(attributes, "numOctaves", element, kSvgMostOctaves);
    if (element == "feConvolveMatrix") {
        if (auto fault = list_fault(attributes, "order", element, kSvgMostKernelOrder)) return fault;
        if (const std::string* kernel = find(attributes, "kernelMatrix")) {
            const double most = kSvgMostKernelOrder * kSvgMostKernelOrder;
            const double count = static_cast<double>(lengths(*kernel).size());
            if (count > most) return too_large("kernelMatrix", element, count, most);
        }
    }
    return std::nullopt;
}

std::optional<std::string> css_filter_fault(std::string_view css, double drawing_side) {
    const std::string lower = ascii_lower(css);
    const double most = kSvgMostBlurShare * drawing_side;
    // blur(radius) and drop-shadow(x y radius colour), the colour on either side.
    for (const auto& [function, index] : {std::pair<std::string_view, std::size_t>{"blur(", 0},
                                          std::pair<std::string_view, std::size_t>{"drop-shadow(", 2}}) {
        for (std::size_t at = lower.find(function); at != std::string::npos; at = lower.find(function, at + 1)) {
            const std::size_t open = at + function.size();
            const std::size_t close = lower.find(')', open);
            const std::string_view inside =
                std::string_view(lower).substr(open, close == std::string::npos ? std::string::npos : close - open);
            std::vector<Length> found;
            std::size_t word = 0;
            while (word < inside.size()) {
                while (word < inside.size() && is_separator(inside[word])) ++word;
                std::size_t end = word;
                while (end < inside.size() && !is_separator(inside[end])) ++end;
                if (auto l = lengths(inside.substr(word, end - word)); l.size() == 1) found.push_back(l.front());
                word = end;
            }
            if (found.size() <= index) continue;
            const auto factor = unit_factor(found[index].unit);
            if (!factor) continue;
            const double value = found[index].value * *factor;
            if (!(std::abs(value) <= most)) {
                return too_large("il raggio", function.substr(0, function.size() - 1), found[index].value, most);
            }
        }
    }
    return std::nullopt;
}

double drawing_side_of(SvgAttributes root_attributes) {
    if (const std::string* box = find(root_attributes, "viewBox")) {
        const auto l = lengths(*box);
        if (l.size() == 4 && l[2].value > 0 && l[3].value > 0) return std::max(l[2].value, l[3].value);
    }
    double side = 0;
    for (const std::string_view name : {"width", "height"}) {
        const std::string* text = find(root_attributes, name);
        const auto l = text ? lengths(*text) : std::vector<Length>{};
        if (l.size() != 1) continue;
        if (const auto factor = unit_factor(ascii_lower(l.front().unit)); factor && l.front().value > 0) {
            side = std::max(side, l.front().value * *factor);
        }
    }
    return side > 0 && std::isfinite(side) ? side : kDefaultSide;
}

}  // namespace norvik::pet
