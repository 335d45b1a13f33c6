#include "companions/ask/ask_layout.h"

#include <algorithm>
#include <cmath>

#include "core/unicode_text.h"

namespace norvik::companions {
namespace {

constexpr double kRowWidth = 282;  // the card's inner width
constexpr double kButtonGap = 8;
constexpr std::size_t kCharsPerLine = 34;

std::int64_t round_half_away(double v) { return std::max<std::int64_t>(std::llround(v), 0); }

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
        lines += (n + kCharsPerLine - 1) / kCharsPerLine;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::size_t rows = 0;
    double row_width = 0;
    for (const auto& a : actions) {
        const double w = std::min(30 + 7.6 * static_cast<double>(utf8_length(a.label)), kRowWidth);
        if (rows > 0 && row_width + kButtonGap + w <= kRowWidth) {
            row_width += kButtonGap + w;
        } else {
            ++rows;
            row_width = w;
        }
    }
    const double r = static_cast<double>(rows);
    const double h = std::ceil(54 + 20 * static_cast<double>(lines) + 34 * r + 8 * std::max(r - 1, 0.0));
    return std::max(h, 132.0);
}

std::optional<AskPosition> ask_window_position(const PetWindowRect& pet, const platform::MonitorAreas& monitor,
                                               double height) {
    const double scale = pet.scale > 0 ? pet.scale : 1.0;
    const std::int64_t w = round_half_away(kAskWidth * scale);
    const std::int64_t h = round_half_away(height * scale);
    const auto& work = monitor.work;
    const std::int64_t work_left = work.x, work_right = std::int64_t{work.x} + work.width;
    const std::int64_t work_top = work.y, work_bottom = std::int64_t{work.y} + work.height;
    const auto& r = pet.rect;
    std::int64_t x = 0, y = 0;
    if (work.width < w) {
        x = work_left;
    } else {
        const std::int64_t gap = round_half_away(8 * scale);
        x = std::int64_t{r.x} + r.width + gap;
        if (x + w > work_right) x = std::int64_t{r.x} - gap - w;
        x = std::clamp(x, work_left, work_right - w);
    }
    if (work.height < h) {
        y = work_top;
    } else {
        y = std::clamp(std::int64_t{r.y} + r.height - h, work_top, work_bottom - h);
    }
    return AskPosition{static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

}  // namespace norvik::companions
