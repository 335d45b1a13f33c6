#include "pet/skin/svg_filter_bounds.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "pet/skin/svg_css.h"

namespace norvik::pet {
namespace {

constexpr double kDefaultSide = 160.0;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

struct Length {
    double value = 0;
    std::string_view unit;
};

// The lengths of a list ("4", "4 2", "1.5e1,3px", "120%"), or none when
// anything in it is no number with a unit. A number past what a double
// holds reads as infinite: the engine would take it as huge.
std::optional<std::vector<Length>> lengths(std::string_view text) {
    std::vector<Length> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        if (at >= text.size()) break;
        std::size_t start = at;
        if (text[start] == '+') ++start;
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        if (ec == std::errc::invalid_argument) return std::nullopt;
        if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
        at = static_cast<std::size_t>(end - text.data());
        const std::size_t unit_start = at;
        while (at < text.size() && (std::isalpha(static_cast<unsigned char>(text[at])) || text[at] == '%')) ++at;
        if (at < text.size() && !is_separator(text[at])) return std::nullopt;
        out.push_back({value, text.substr(unit_start, at - unit_start)});
    }
    return out;
}

std::string too_large(std::string_view what, std::string_view element, double value, double most,
                      std::string_view unit = "") {
    return fmt::format("{} di {} troppo grande ({:g}{}, al massimo {:g}{})", what, element, value, unit, most, unit);
}

std::string unreadable(std::string_view what, std::string_view element, std::string_view value) {
    return fmt::format("valore di {} di {} non leggibile ({})", what, element, error_excerpt(value));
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
    const auto read = lengths(*text);
    if (!read) return unreadable(name, element, *text);
    for (const Length& l : *read) {
        if (l.unit == "%" && percent_of > 0) {
            if (!(std::abs(l.value / 100.0 * percent_of) <= most)) {
                return too_large(name, element, l.value, most / percent_of * 100.0, "%");
            }
            continue;
        }
        const auto factor = css_unit_size(l.unit);
        if (!factor) return unreadable(name, element, *text);
        if (!(std::abs(l.value * *factor / per_unit) <= most)) {
            return too_large(name, element, l.value, most * per_unit);
        }
    }
    return std::nullopt;
}

// A filter region, as a share of its element's box or of the drawing.
std::optional<std::string> region_fault(SvgAttributes attributes, double side) {
    // Read as the element's box unless exactly the drawing's units: a box
    // is the stricter reading of any number.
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
            const auto numbers = lengths(*kernel);
            if (!numbers) return unreadable("kernelMatrix", element, *kernel);
            const double count = static_cast<double>(numbers->size());
            if (count > most) return too_large("kernelMatrix", element, count, most);
        }
    }
    return std::nullopt;
}

std::optional<double> drawing_side_of(SvgAttributes root_attributes) {
    if (const std::string* box = find(root_attributes, "viewBox")) {
        const auto l = lengths(*box);
        if (!l) return std::nullopt;
        if (l->size() == 4 && (*l)[2].value > 0 && (*l)[3].value > 0) {
            // A box stretched or cut to fill the picture takes its scale
            // from its shorter side; one fitted in it, from its longer one.
            const std::string* aspect = find(root_attributes, "preserveAspectRatio");
            const bool fills = aspect && (aspect->find("none") != std::string::npos ||
                                          aspect->find("slice") != std::string::npos);
            const double w = (*l)[2].value, h = (*l)[3].value;
            return fills ? std::min(w, h) : std::max(w, h);
        }
    }
    // Without a box the picture may be stretched to fit: the shorter side.
    double side = 0;
    for (const std::string_view name : {"width", "height"}) {
        const std::string* text = find(root_attributes, name);
        const auto l = text ? lengths(*text) : std::nullopt;
        if (!l || l->size() != 1) continue;
        if (const auto factor = css_unit_size(l->front().unit); factor && l->front().value > 0) {
            const double length = l->front().value * *factor;
            side = side > 0 ? std::min(side, length) : length;
        }
    }
    return side > 0 && std::isfinite(side) ? side : kDefaultSide;
}

}  // namespace norvik::pet
