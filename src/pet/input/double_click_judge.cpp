#include "pet/input/double_click_judge.h"

#include <cmath>

namespace norvik::pet {
namespace {

constexpr std::int32_t kDoubleClickMs = 400;
constexpr std::int32_t kTeaseWithinMs = 1500;
constexpr std::size_t kTeaseClicks = 4;
constexpr double kDragPx = 4.0;

// Milliseconds from `from` to `to`, across the clock's wrap.
std::int32_t ms_between(DisplayTime from, DisplayTime to) { return static_cast<std::int32_t>(to - from); }

}  // namespace

ClickVerdict DoubleClickJudge::press(DisplayTime t, double x, double y) {
    ClickVerdict v;
    if (down_) {
        // The last press never came up here (the pointer was taken from the
        // window): the clicks before it are no gesture to go on with.
        clicks_.clear();
        single_.reset();
        v.let_keys_go = let_go().let_keys_go;
    }
    if (double_at_) {
        if (ms_between(*double_at_, t) > kDoubleClickMs) {
            v.double_click = true;
            holding_since_.reset();
        } else {
            v.let_keys_go = let_go().let_keys_go;  // a third click: the pet's game, not the bar
        }
        double_at_.reset();
    }
    down_ = Press{t, x, y};
    if (!holding_since_ && single_ && ms_between(*single_, t) <= kDoubleClickMs) {
        holding_since_ = t;
        v.hold_keys = true;
    }
    return v;
}

ClickVerdict DoubleClickJudge::motion(DisplayTime, double x, double y) {
    if (!down_ || down_->dragged || std::hypot(x - down_->x, y - down_->y) <= kDragPx) return {};
    down_->dragged = true;
    clicks_.clear();
    single_.reset();
    return let_go();
}

ClickVerdict DoubleClickJudge::release(DisplayTime t, double x, double y) {
    if (!down_) return {};
    ClickVerdict moved = motion(t, x, y);
    const bool dragged = down_->dragged;
    down_.reset();
    if (dragged) return moved;
    return click(t);
}

ClickVerdict DoubleClickJudge::click(DisplayTime t) {
    while (!clicks_.empty() && ms_between(clicks_.front(), t) > kTeaseWithinMs) clicks_.pop_front();
    clicks_.push_back(t);
    if (clicks_.size() >= kTeaseClicks) {
        clicks_.clear();
        single_.reset();
        return let_go();
    }
    if (single_ && ms_between(*single_, t) <= kDoubleClickMs) {
        single_.reset();
        double_at_ = t;
        ClickVerdict v;
        if (!holding_since_) {
            // Its press was not seen here: the keys are held from its click.
            holding_since_ = t;
            v.hold_keys = true;
        }
        v.settle_at = t + static_cast<DisplayTime>(kDoubleClickMs);
        return v;
    }
    single_ = t;
    return let_go();  // a second click too slow for a double click
}

ClickVerdict DoubleClickJudge::settled(DisplayTime now) {
    ClickVerdict v;
    if (!double_at_) return v;
    if (ms_between(*double_at_, now) < kDoubleClickMs) {
        v.settle_at = *double_at_ + static_cast<DisplayTime>(kDoubleClickMs);
        return v;
    }
    double_at_.reset();
    holding_since_.reset();
    v.double_click = true;
    return v;
}

ClickVerdict DoubleClickJudge::chose_elsewhere() {
    clicks_.clear();
    single_.reset();
    double_at_.reset();
    return let_go();
}

ClickVerdict DoubleClickJudge::let_go() {
    ClickVerdict v;
    v.let_keys_go = holding_since_.has_value();
    holding_since_.reset();
    return v;
}

}  // namespace norvik::pet
