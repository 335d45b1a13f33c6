// Clicks on the pet judged by the display's time stamps, told to the judge
// as its owner tells them: every event in order, and the judge asked again
// once every event until the time it named has been told, on time or late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pet/input/double_click_judge.h"

namespace norvik::pet {
namespace {

// `dx` is counted from the press position, which `told` puts at x = 100; the height never changes.
struct Event {
    enum Kind { press, motion, release, elsewhere } kind;
    DisplayTime t;
    double dx = 0;  // from where the button went down
};

struct Case {
    const char* name;
    std::vector<Event> events;
    // What the owner did: "hold T", "go T", "double T" at the event's or the
    // settling's time, in order.
    const char* expected;
    // How late the owner asks again after the time the judge named.
    DisplayTime late_by = 0;
};

// Plays the owner's part: it tells the judge each event, keeps the time at which the judge wants
// to be asked again, and writes every verdict into one line with its time. `late_by` moves only
// the asking, not the events.
std::string told(const std::vector<Event>& events, DisplayTime late_by) {
    DoubleClickJudge judge;
    std::string trace;
    std::optional<DisplayTime> settle;
    // The parts of a verdict are written in a fixed order, go before double before hold. A verdict
    // without `settle_at` leaves an earlier settling time standing, so the judge is still asked
    // after a "go" and must then add nothing, as in the three clicks.
    const auto note = [&](const ClickVerdict& v, DisplayTime t) {
        const auto add = [&](const char* what) {
            if (!trace.empty()) trace += ", ";
            trace += what + (" " + std::to_string(t));
        };
        if (v.let_keys_go) add("go");
        if (v.double_click) add("double");
        if (v.hold_keys) add("hold");
        if (v.settle_at) settle = *v.settle_at + late_by;
    };
    // Asks only if the next event is strictly later than the settling time; an event at the same
    // time is told first. The signed difference keeps this right across the wrap of the 32-bit
    // clock: from kWrap - 100 to 49 it is 150, though 49 is the smaller number. With no next event
    // it asks until nothing is pending.
    const auto settle_before = [&](std::optional<DisplayTime> next) {
        // Asked again once every event until then has been told.
        while (settle && (!next || static_cast<std::int32_t>(*next - *settle) > 0)) {
            const DisplayTime now = *settle;
            // Cleared before the judge is asked, because `note` may store a new settling time that
            // must not be lost.
            settle.reset();
            note(judge.settled(now), now);
        }
    };
    for (const Event& e : events) {
        // Any settling that falls due before this event has to come first, or the judge would hear
        // of the events out of order.
        settle_before(e.t);
        switch (e.kind) {
            case Event::press: note(judge.press(e.t, 100, 100), e.t); break;
            case Event::motion: note(judge.motion(e.t, 100 + e.dx, 100), e.t); break;
            case Event::release: note(judge.release(e.t, 100 + e.dx, 100), e.t); break;
            case Event::elsewhere: note(judge.chose_elsewhere(), e.t); break;
        }
    }
    // No event follows, so whatever is still pending is settled now; a plain double click gets its
    // verdict only here.
    settle_before(std::nullopt);
    return trace;
}

// The highest value of the 32-bit clock, one step before 0. In the wrap case the first press at
// kWrap - 150 and the second at 49 are 200 ms apart.
constexpr DisplayTime kWrap = 0xFFFFFFFFu;

TEST(DoubleClickJudge, HoldsFromTheSecondPressAndSaysOnlyWhatTheDisplaysTimesMake) {
    using E = Event;
    // A double click is confirmed 400 ms after its second release: released at 200, it is settled
    // at 600. A press at 600 still makes it a third click ("go"), while one at 601 comes too late.
    // If the owner asks 300 ms late, the press at 601 reaches the judge first and itself brings
    // out the "double". Moving 4 pixels still clicks and 5 does not. After a drag the next press
    // counts as a first one, so the keys are held from 300 and not from 200.
    const Case cases[] = {
        {"a double click", {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}},
         "hold 150, double 600"},
        {"a double click the owner asks about late",
         {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}}, "hold 150, double 5600", 5000},
        {"three clicks", {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}, {E::press, 300},
                          {E::release, 350}},
         "hold 150, go 300"},
        {"a third click 250 ms after the second",
         {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}, {E::press, 450}, {E::release, 500}},
         "hold 150, go 450"},
        {"a third click pressed exactly 400 ms after the second",
         {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}, {E::press, 600}, {E::release, 650}},
         "hold 150, go 600"},
        {"a click 401 ms after a double click", {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200},
                                                 {E::press, 601}, {E::release, 650}},
         "hold 150, double 600"},
        {"a click 401 ms after a double click, asked about late",
         {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}, {E::press, 601}, {E::release, 650}},
         "hold 150, double 601", 300},
        {"four quick clicks tease", {{E::press, 0}, {E::release, 40}, {E::press, 100}, {E::release, 140},
                                     {E::press, 200}, {E::release, 240}, {E::press, 300}, {E::release, 340}},
         "hold 100, go 200, hold 300, go 340"},
        {"a second click too slow", {{E::press, 0}, {E::release, 50}, {E::press, 300}, {E::release, 500}},
         "hold 300, go 500"},
        {"clicks apart", {{E::press, 0}, {E::release, 50}, {E::press, 500}, {E::release, 550}}, ""},
        {"a second press that drags", {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::motion, 155, 5},
                                       {E::motion, 170, 40}, {E::release, 300, 40}},
         "hold 150, go 155"},
        {"a second press released 5 pixels away", {{E::press, 0}, {E::release, 50}, {E::press, 150},
                                                   {E::release, 200, 5}},
         "hold 150, go 200"},
        {"a press that moves 4 pixels still clicks", {{E::press, 0}, {E::release, 50}, {E::press, 150},
                                                       {E::motion, 160, 4}, {E::release, 200, 4}},
         "hold 150, double 600"},
        {"a drag, then a double click", {{E::press, 0}, {E::motion, 50, 10}, {E::release, 100, 10}, {E::press, 200},
                                         {E::release, 250}, {E::press, 300}, {E::release, 350}},
         "hold 300, double 750"},
        {"a drag right after a click", {{E::press, 0}, {E::release, 50}, {E::press, 100}, {E::motion, 120, 30},
                                        {E::release, 400, 30}, {E::press, 500}, {E::release, 550}},
         "hold 100, go 120"},
        {"a press elsewhere after a double click",
         {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::release, 200}, {E::elsewhere, 300}},
         "hold 150, go 300"},
        {"across the clock's wrap", {{E::press, kWrap - 150}, {E::release, kWrap - 100}, {E::press, 49},
                                     {E::release, 99}},
         "hold 49, double 499"},
        {"a release without its press", {{E::release, 100}}, ""},
        {"a press whose release never came", {{E::press, 0}, {E::release, 50}, {E::press, 150}, {E::press, 2000},
                                              {E::release, 2050}},
         "hold 150, go 2000"},
    };
    // Each case gets a judge of its own inside `told`, so no click carries over into the next
    // case.
    for (const Case& c : cases) {
        EXPECT_EQ(told(c.events, c.late_by), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace norvik::pet
