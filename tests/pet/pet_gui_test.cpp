// The pet in the real shell on the test display (Xvfb, openbox, xcompmgr):
// its window read back from the X server while real X clients change the
// work area, the window in front and full screen.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pet/operations.h"
#include "pet/places/beside.h"
#include "pet/window/pet_runtime.h"
#include "platform/x_test_display.h"
#include "shell/gui_support.h"
#include "support/child_process.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;
using platform::Rect;

class PetOnScreen : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        shell->create_declared_windows();
        x = std::make_unique<XTestDisplay>();
        ASSERT_TRUE(x->open());
        const auto xid = shell->x11_window("wisp");
        ASSERT_TRUE(xid);
        pet_xid = *xid;
    }
    void TearDown() override {
        if (runtime) runtime->stop();
        runtime.reset();
        ShellFixture::TearDown();
    }
    void start() {
        // Awake whatever the hour and however long the display has had no
        // input: a sleeping pet rightly stays where it lay down.
        settings.night_end = settings.night_start;
        settings.sleep_idle_minutes = 0;
        runtime = std::make_unique<pet::PetRuntime>(shell.get(), state, [this] { return settings; });
        runtime->start();
    }
    std::optional<Rect> pet() { return x->rect(pet_xid); }
    // Pumps the main loop until the pet window, as X has it, passes `pred`.
    bool pet_until(const std::function<bool(const Rect&)>& pred, std::chrono::milliseconds limit = 30s) {
        return pump_until(
            [&] {
                const auto r = pet();
                return r && x->viewable(pet_xid) && pred(*r);
            },
            limit);
    }
    int screen_height() { return gdk_screen_get_height(gdk_screen_get_default()); }
    int screen_width() { return gdk_screen_get_width(gdk_screen_get_default()); }

    PetConfig settings;
    pet::PetStateCell state;
    std::unique_ptr<pet::PetRuntime> runtime;
    std::unique_ptr<XTestDisplay> x;
    unsigned long pet_xid = 0;
};

TEST_F(PetOnScreen, ShownSizedAndStandingOnTheFloor) {
    state.with([](pet::PetState& s) { s.dnd = true; });  // it walks only to its corner
    start();
    ASSERT_TRUE(pet_until([&](const Rect& r) { return r.width == 120 && r.height == 150; }, 20s)) << pet()->width;
    EXPECT_TRUE(pet_until([&](const Rect& r) { return r.y == screen_height() - 150; }));
    EXPECT_TRUE(pet::pet_visible(state));
    // Under Do not disturb it walks, a window move per frame, to the corner.
    EXPECT_TRUE(pet_until([&](const Rect& r) { return r.x == screen_width() - 120; }, 40s)) << pet()->x;
}

// The window is mapped at its chosen size and place: sized after it was
// shown, it came up at its first size in the screen's corner, and the window
// manager could keep that size, leaving the pet cut off by the screen's edge.
TEST_F(PetOnScreen, FirstShownAtItsSizeInsideTheScreen) {
    state.with([](pet::PetState& s) { s.dnd = true; });
    start();
    std::optional<Rect> first;
    ASSERT_TRUE(pump_until(
        [&] {
            if (x->viewable(pet_xid)) first = pet();
            return first.has_value();
        },
        20s));
    EXPECT_EQ(first->width, 120);
    EXPECT_EQ(first->height, 150);
    EXPECT_GE(first->x, 0);
    EXPECT_LE(first->x + first->width, screen_width());
    EXPECT_EQ(first->y + first->height, screen_height());
}

TEST_F(PetOnScreen, TheFloorFollowsADock) {
    state.with([](pet::PetState& s) { s.dnd = true; });
    start();
    ASSERT_TRUE(pet_until([&](const Rect& r) { return r.x == screen_width() - 120 && r.height == 150; }, 40s));
    auto dock = x_window("norvik-pet-dock", 0, screen_height() - 60, screen_width(), 60, {"--dock-bottom", "60"});
    EXPECT_TRUE(pet_until([&](const Rect& r) { return r.y == screen_height() - 60 - 150; })) << pet()->y;
    dock.reset();
    EXPECT_TRUE(pet_until([&](const Rect& r) { return r.y == screen_height() - 150; })) << pet()->y;
}

TEST_F(PetOnScreen, HiddenWhileAnotherProgramRunsFullScreen) {
    state.with([](pet::PetState& s) { s.dnd = true; });
    start();
    ASSERT_TRUE(pet_until([](const Rect&) { return true; }, 20s));
    auto client = x_window("norvik-pet-full", 100, 100, 400, 300);
    const auto w = x->find("norvik-pet-full");
    ASSERT_TRUE(w);
    x->activate(*w);
    x->set_fullscreen(*w, true);
    EXPECT_TRUE(pump_until([&] { return !x->viewable(pet_xid) && state.copy().hidden_for_fullscreen; }, 20s));
    x->set_fullscreen(*w, false);
    EXPECT_TRUE(pump_until([&] { return x->viewable(pet_xid) && !state.copy().hidden_for_fullscreen; }, 20s));
}

TEST_F(PetOnScreen, DraggedUpAndLetGoItFallsBackToTheFloor) {
    state.with([](pet::PetState& s) { s.dnd = true; });
    start();
    ASSERT_TRUE(pet_until([&](const Rect& r) { return r.x == screen_width() - 120 && r.height == 150; }, 40s));
    const Rect at = *pet();
    // The page would report the drag; the window manager moves the window
    // while the button is held.
    ASSERT_EQ(run_pumping({"xdotool", "mousemove", std::to_string(at.x + 60), std::to_string(at.y + 75)}), 0);
    ASSERT_EQ(run_pumping({"xdotool", "mousedown", "1"}), 0);
    runtime->app().link.send(pet::EngineMsg::gesture(pet::PetInputKind::drag_start));
    ASSERT_TRUE(pump_until([&] { return state.copy().dragging; }, 10s));
    for (int y = at.y; y >= 300; y -= 40) {
        x->move(pet_xid, at.x - 400, y);
        pump_until([&] { return pet() && pet()->y == y; }, 2s);
    }
    ASSERT_EQ(run_pumping({"xdotool", "mouseup", "1"}), 0);
    EXPECT_TRUE(pump_until([&] { return !state.copy().dragging; }, 10s));
    EXPECT_TRUE(pet_until([&](const Rect& r) { return r.y == screen_height() - 150 && !state.copy().airborne; }))
        << pet()->y;
}

bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The chat bar and the bubble as the program places them beside the pet, read
// back from the X server with the pet near each edge and corner of the screen
// (the engine is not started: the test alone moves the pet), with the bar
// alone and grown for an answer's card, placed right after it was resized as
// the chat does: neither covers the pet, neither covers the other, both stay
// on the screen, and a bubble standing on the bar leaves no strip between.
TEST_F(PetOnScreen, TheChatBarAndTheBubbleStayBesideThePetAndApartOnEveryEdge) {
    runtime = std::make_unique<pet::PetRuntime>(shell.get(), state, [this] { return settings; });
    shell::WindowDecl chat = decl_for("chat", "shelltest.html");
    chat.width = 360;
    chat.height = 56;
    chat.decorated = false;
    chat.resizable = false;
    chat.always_on_top = true;
    ASSERT_TRUE(shell->open_window(chat));
    ASSERT_TRUE(shell->show_window("wisp"));
    ASSERT_TRUE(shell->show_window("bubble"));
    ASSERT_TRUE(shell->show_window("chat"));
    const unsigned long bar_xid = *shell->x11_window("chat");
    const unsigned long bubble_xid = *shell->x11_window("bubble");
    const int w = screen_width(), h = screen_height();
    ASSERT_TRUE(pet_until([](const Rect& r) { return r.width == 160 && r.height == 200; }, 20s));
    const int pw = pet()->width, ph = pet()->height;
    ASSERT_TRUE(pump_until([&] { return x->rect(bubble_xid) && x->rect(bubble_xid)->width > 0; }, 10s));
    const pet::Size bubble_size{x->rect(bubble_xid)->width, x->rect(bubble_xid)->height};
    for (const int bar_height : {56, 376}) {
        ASSERT_TRUE(shell->resize_window("chat", 360, bar_height));
        for (const int px : {0, 30, (w - pw) / 2, w - pw - 30, w - pw}) {
            for (const int py : {0, 30, (h - ph) / 2, h - ph}) {
                const std::string where = std::to_string(px) + "," + std::to_string(py) + " bar " +
                                          std::to_string(bar_height);
                x->move(pet_xid, px, py);
                ASSERT_TRUE(pet_until([&](const Rect& r) { return r.x == px && r.y == py; }, 10s)) << where;
                // Placed from another thread, as the program's tasks place them.
                std::atomic<bool> placed{false};
                std::thread place([&] {
                    pet::place_chat_beside_pet(runtime->app());
                    placed = true;
                });
                // Where the program means them to go; X must have them there.
                const Rect pet_window{px, py, pw, ph};
                const auto meant = pet::chat_beside_pet(pet_window, ph / 200.0, {0, 0, w, h}, {360, bar_height},
                                                        bubble_size);
                std::optional<Rect> bar, bubble;
                const auto arrived = [&] {
                    bar = x->rect(bar_xid);
                    bubble = x->rect(bubble_xid);
                    return bar && bubble && bar->x == meant.chat.x && bar->y == meant.chat.y &&
                           bar->height == bar_height && bubble->x == meant.bubble.x && bubble->y == meant.bubble.y;
                };
                const bool done = pump_until([&] { return placed.load(); }, 20s);
                place.join();
                ASSERT_TRUE(done) << where;
                ASSERT_TRUE(pump_until(arrived, 10s))
                    << where << ": bar " << (bar ? std::to_string(bar->x) + "," + std::to_string(bar->y) + " h " +
                                                      std::to_string(bar->height)
                                                : "?")
                    << ", bubble "
                    << (bubble ? std::to_string(bubble->x) + "," + std::to_string(bubble->y) : "?");
                const Rect art = pet::pet_art(pet_window, ph / 200.0);
                EXPECT_FALSE(overlap(*bar, pet_window)) << where;
                EXPECT_FALSE(overlap(*bubble, art)) << where;
                EXPECT_FALSE(overlap(*bubble, *bar)) << where;
                const bool above_bar = bubble->y < bar->y && bubble->x < bar->x + bar->width && bar->x < bubble->x + bubble->width;
                if (above_bar) {
                    EXPECT_EQ(bubble->y + bubble->height, bar->y) << where;
                }
                for (const Rect& r : {*bar, *bubble}) {
                    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h)
                        << where << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
                }
            }
        }
    }
}

}  // namespace
}  // namespace norvik::test
