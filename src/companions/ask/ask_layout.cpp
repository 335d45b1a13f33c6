/*
 * Computes the question card's text, height and position from plain values, with no window
 * involved. Text and button widths are estimated from character counts, not measured with a font,
 * so the height is an approximation. Sizes are in logical pixels, except inside the positioning
 * step, which works in physical ones.
 */
#include "companions/ask/ask_layout.h"

#include <algorithm>
#include <cmath>

#include "core/unicode_text.h"
#include "pet/places/beside.h"

namespace norvik::companions {
namespace {

constexpr double kRowWidth = 282;  // the card's inner width
constexpr double kButtonGap = 8;
constexpr std::size_t kCharsPerLine = 34;

}  // namespace

std::string clip_ask_text(std::string_view text) {
    if (utf8_length(text) <= kAskTextChars) return std::string(text);
    std::string out(utf8_prefix(text, kAskTextChars - 1));
    out += "…";
    return out;
}

double ask_window_height(std::string_view text, const std::vector<AskAction>& actions) {
    std::size_t lines = 0;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::size_t n = std::max<std::size_t>(utf8_length(piece), 1);
        // Rounds up: 34 characters give one line and 35 give two. An empty piece was raised to 1
        // above, so a blank line still takes its height.
        lines += (n + kCharsPerLine - 1) / kCharsPerLine;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::size_t rows = 0;
    double row_width = 0;
    for (const auto& a : actions) {
        const double w = std::min(30 + 7.6 * static_cast<double>(utf8_length(a.label)), kRowWidth);
        // Buttons fill a row greedily in their given order. Two three-letter labels are 52.8 wide
        // each and need 113.6 with the gap, so they share a row.
        if (rows > 0 && row_width + kButtonGap + w <= kRowWidth) {
            row_width += kButtonGap + w;
        } else {
            ++rows;
            row_width = w;
        }
    }
    const double r = static_cast<double>(rows);
    // Two lines and two button rows give 54 + 40 + 68 + 8 = 170. One line and one row give 108,
    // which the minimum raises to 132.
    const double h = std::ceil(54 + 20 * static_cast<double>(lines) + 34 * r + 8 * std::max(r - 1, 0.0));
    return std::max(h, 132.0);
}

std::optional<AskPosition> ask_window_position(const PetWindowRect& pet, const platform::MonitorAreas& monitor,
                                               double height) {
    const double scale = pet.scale > 0 ? pet.scale : 1.0;
    const auto physical = [scale](double logical) { return pet::round_i32(std::max(logical * scale, 0.0)); };
    // The pet engine keeps the window there while the pet moves.
    const pet::Point at = pet::question_beside_pet(pet.rect, monitor.work, {physical(kAskWidth), physical(height)},
                                                   physical(8));
    // Back to logical pixels: at scale 1.5 the width went in as 480, and the resulting point is
    // divided by 1.5.
    return AskPosition{at.x / scale, at.y / scale};
}

}  // namespace norvik::companions
