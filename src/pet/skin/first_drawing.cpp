/*
 * Adds up the time the window was shown since a skin was handed over, and gives its folder back
 * once if that reaches the limit before a frame is drawn.
 */
#include "pet/skin/first_drawing.h"

namespace norvik::pet {

void FirstDrawingDeadline::served(std::filesystem::path folder, Clock::time_point now) {
    folder_ = std::move(folder);
    served_at_ = now;
    last_tick_ = now;
    shown_for_ = {};
}

std::optional<FirstDrawingDeadline::Clock::duration> FirstDrawingDeadline::drawn(Clock::time_point now) {
    if (!folder_) return std::nullopt;
    folder_.reset();
    return now - served_at_;
}

std::optional<std::filesystem::path> FirstDrawingDeadline::tick(Clock::time_point now, bool shown) {
    if (!folder_) return std::nullopt;
    if (shown && now > last_tick_) shown_for_ += now - last_tick_;
    // Moved on while hidden too, or the hidden stretch would count at the next shown tick.
    last_tick_ = now;
    if (shown_for_ < limit_) return std::nullopt;
    auto late = std::move(*folder_);
    folder_.reset();
    return late;
}

}  // namespace norvik::pet
