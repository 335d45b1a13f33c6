#pragma once
// Whether the user's clicks on the pet make a double click, the one gesture
// with an effect outside the pet (the chat bar), judged by the display's own
// time stamps on the presses and releases: when the program handles them
// (late on a busy machine, or all at once after a stall) changes nothing.
// The thresholds are the pet page's: two clicks within 400 ms are a double
// click unless a press follows within 400 ms more, four within 1.5 s tease
// the pet, and a press that moves more than 4 pixels drags it.
//
// The user types to the bar as soon as the second click is done, and the
// bar comes only once the double click is sure: the keys are held from the
// second press on, given back when the clicks turn out to be something else.
#include <cstdint>
#include <deque>
#include <optional>

namespace norvik::pet {

// The display's time stamp of an input event, in milliseconds; it wraps
// around every 49.7 days.
using DisplayTime = std::uint32_t;

// What the owner does after an event.
struct ClickVerdict {
    bool hold_keys = false;    // the keys typed from now on may be the bar's
    bool let_keys_go = false;  // they are not: the keys held go on where they were going
    bool double_click = false; // it was one: the keys held are the bar's, which opens
    // Ask again (`settled`) once every event until this time has been told.
    std::optional<DisplayTime> settle_at;
};

class DoubleClickJudge {
public:
    // The primary button's press, its moves while down, and its release,
    // at the display's time `t` and the pointer's place on the screen.
    ClickVerdict press(DisplayTime t, double x, double y);
    ClickVerdict motion(DisplayTime t, double x, double y);
    ClickVerdict release(DisplayTime t, double x, double y);
    // Every event the display made until `now` has been told.
    ClickVerdict settled(DisplayTime now);
    // The user pressed a button elsewhere (another window, the desktop)
    // after the keys were first held: whatever the clicks were, the bar
    // does not take the keys from the window chosen since.
    ClickVerdict chose_elsewhere();

    // The press from which the keys are held, if they are.
    std::optional<DisplayTime> holding_since() const { return holding_since_; }

private:
    struct Press {
        DisplayTime t;
        double x, y;
        bool dragged = false;
    };
    ClickVerdict click(DisplayTime t);
    // Gives back the keys held, if any.
    ClickVerdict let_go();

    std::optional<Press> down_;
    std::deque<DisplayTime> clicks_;          // within the tease window
    std::optional<DisplayTime> single_;       // a click that may become a double click
    std::optional<DisplayTime> double_at_;    // the second click of a double click not yet sure
    std::optional<DisplayTime> holding_since_;
};

}  // namespace norvik::pet
