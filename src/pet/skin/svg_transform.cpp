/*
 * Bounds how far a transform list can enlarge a length, from the numbers in its text. The list is
 * cut at its brackets, each step's arguments become plain numbers, and the step's name and
 * argument count select a formula for its stretch. The results are multiplied, and one unreadable
 * step leaves the whole list without an answer.
 */
#include "pet/skin/svg_transform.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/ascii_text.h"

namespace norvik::pet {
namespace {

bool is_list_break(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// The largest stretch of the linear map [a c; b d]: its largest singular value.
double stretch_of(double a, double b, double c, double d) {
    // With scale(2, 3), s is 13 and det is 6, so the inner root is 5 and the result sqrt(9) = 3.
    // Rounding can push s * s - 4 * det * det just below zero for a pure rotation, and max() keeps
    // that from becoming NaN.
    const double s = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    return std::sqrt((s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2);
}

std::optional<std::vector<double>> numbers_in(std::string_view text) {
    std::vector<double> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_list_break(text[at])) ++at;
        if (at >= text.size()) break;
        if (text[at] == '+') ++at;
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        // from_chars also accepts "inf" and "nan", hence the second test. A unit fails on the next
        // round: "30deg" reads 30, then stops at "d".
        if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
        at = static_cast<std::size_t>(end - text.data());
        out.push_back(value);
    }
    return out;
}

std::optional<double> step_stretch(std::string_view name, const std::vector<double>& n) {
    const auto tan_of = [](double degrees) { return std::tan(degrees * std::numbers::pi / 180.0); };
    if (name == "translate" && (n.size() == 1 || n.size() == 2)) return 1.0;
    if (name == "rotate" && (n.size() == 1 || n.size() == 3)) return 1.0;
    if (name == "scale" && n.size() == 1) return std::abs(n[0]);
    if (name == "scale" && n.size() == 2) return std::max(std::abs(n[0]), std::abs(n[1]));
    // skewX(45) gives tan 1 and a stretch of about 1.618.
    if (name == "skewX" && n.size() == 1) return stretch_of(1, 0, tan_of(n[0]), 1);
    if (name == "skewY" && n.size() == 1) return stretch_of(1, tan_of(n[0]), 0, 1);
    if (name == "matrix" && n.size() == 6) return stretch_of(n[0], n[1], n[2], n[3]);
    return std::nullopt;
}

}  // namespace

std::optional<double> transform_stretch(std::string_view list) {
    double stretch = 1.0;
    std::size_t at = 0;
    while (true) {
        while (at < list.size() && is_list_break(list[at])) ++at;
        if (at >= list.size()) return stretch;
        const std::size_t open = list.find('(', at), close = list.find(')', at);
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
        const auto numbers = numbers_in(list.substr(open + 1, close - open - 1));
        if (!numbers) return std::nullopt;
        const auto step = step_stretch(trim_ascii_space(list.substr(at, open - at)), *numbers);
        if (!step || !std::isfinite(*step)) return std::nullopt;
        // The product is an upper bound: scale(2, 1) scale(1, 2) counts as 4 though the two
        // together stretch by 2.
        stretch *= *step;
        at = close + 1;
    }
}

}  // namespace norvik::pet
