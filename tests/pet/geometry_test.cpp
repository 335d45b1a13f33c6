// The pet's geometry, clip and window calls on the fake windows.
#include <gtest/gtest.h>

#include "pet/fake_world.h"
#include "pet/window_ops.h"
#include "support/log_capture.h"

namespace norvik::test {
namespace {

using pet::PetClip;

TEST(PetGeometry, ScaleComesFromTheWindowHeight) {
    // The size part is the height divided by the display scale and by 200, held between 0.3 and
    // 1.5, then multiplied by the display scale again. So 225 at 1.5 gives 150, 0.75 and finally
    // 1.125, while 346 (1.73) is cut to 1.5 and 40 (0.2) is raised to 0.3.
    const struct {
        double height, dpi, scale;
    } cases[] = {{200, 1.0, 1.0}, {300, 1.5, 1.5 * 1.0}, {150, 1.0, 0.75}, {346, 1.0, 1.5}, {40, 1.0, 0.3},
                 {225, 1.5, 0.75 * 1.5}};
    for (const auto& c : cases) {
        EXPECT_NEAR(pet::pet_scale_from_height(c.height, c.dpi), c.scale, 1e-9) << c.height << " at " << c.dpi;
    }
}

TEST(PetGeometry, VirtualRectangleWidensByTheClip) {
    World w;
    w.windows.window_dpi = 2.0;
    w.windows.windows["wisp"].rect = {500, 400, 300, 400};  // size scale 1 at twice the pixels: scale 2
    w.state.with([](pet::PetState& s) { s.clip = {10, 5}; });
    const auto r = pet::pet_window_rect(w.app);
    ASSERT_TRUE(r);
    // The clip is in skin pixels, so at scale 2 it hides 20 pixels on the left and 10 on the
    // right. Adding them back moves x from 500 to 480 and widens 300 to 330; the height is
    // untouched.
    EXPECT_EQ(r->x, 480);
    EXPECT_EQ(r->width, 330);
    EXPECT_EQ(r->height, 400);
    EXPECT_DOUBLE_EQ(r->scale, 2.0);
    // Without the window there is no rectangle to widen, and the call answers with nothing instead
    // of an empty rectangle.
    w.windows.windows.erase("wisp");
    EXPECT_FALSE(pet::pet_window_rect(w.app));
}

TEST(PetGeometry, NeighbouringMonitors) {
    using platform::MonitorAreas;
    const Rect main{0, 0, 1920, 1080};
    // Work area and monitor area are the same here, so the cases differ just in place and height.
    auto beside = [](int x, int y, int h) { return MonitorAreas{{x, y, 1280, h}, {x, y, 1280, h}, 1.0}; };
    const struct {
        const char* name;
        std::vector<MonitorAreas> monitors;
        bool right_found, left_found;
    } cases[] = {
        {"touching on the right", {beside(1920, 0, 1024)}, true, false},
        {"a 2-pixel gap still joins", {beside(1922, 0, 1024)}, true, false},
        {"a 3-pixel gap does not", {beside(1923, 0, 1024)}, false, false},
        {"touching on the left", {beside(-1280, 0, 1024)}, false, true},
        {"no vertical overlap", {beside(1920, 1080, 1024)}, false, false},
    };
    for (const auto& c : cases) {
        // Each layout is asked for both sides, so a neighbour found on the wrong side fails too.
        EXPECT_EQ(pet::adjacent_monitor(main, true, c.monitors).has_value(), c.right_found) << c.name;
        EXPECT_EQ(pet::adjacent_monitor(main, false, c.monitors).has_value(), c.left_found) << c.name;
    }
    // The largest overlap wins; on a tie the later one.
    const std::vector<MonitorAreas> two{beside(1920, 0, 500), beside(1920, 500, 580)};
    // The first monitor shares 500 rows with the main one, the second 580 (500 to 1080), so the
    // second is chosen.
    EXPECT_EQ(pet::adjacent_monitor(main, true, two)->monitor.y, 500);
}

TEST(PetClipping, ClipOfOneEdge) {
    // A pet 160 wide at scale 1 standing 40 pixels past an edge at 100.
    EXPECT_EQ(pet::clip_for_edge(60, 160, 100, true, 1.0), (PetClip{40, 0}));
    // The pet spans 60 to 220. With true the 40 pixels left of the edge are clipped, with false
    // the 120 right of it.
    EXPECT_EQ(pet::clip_for_edge(60, 160, 100, false, 1.0), (PetClip{0, 120}));
    // Never more than all but 24 skin pixels.
    EXPECT_EQ(pet::clip_for_edge(0, 160, 1000, true, 1.0), (PetClip{136, 0}));
    // A pet no wider than 24 skin pixels is never clipped.
    EXPECT_EQ(pet::clip_for_edge(0, 24, 20, true, 1.0), (PetClip{0, 0}));
}

TEST(PetClipping, SetClipKeepsTwentyFourSkinPixelsAndTellsThePage) {
    World w;
    const Rect rect{100, 700, 160, 200};
    // The two clips together may take 160 - 24 = 136 skin pixels. The left one is served first and
    // keeps its 100, which leaves 36 for the right. The window then starts at 100 + 100 and is 24
    // wide.
    ASSERT_TRUE(pet::set_pet_clip(w.app, rect, 100, 100, 1.0));
    EXPECT_EQ(w.state.copy().clip, (PetClip{100, 36}));
    EXPECT_EQ(w.pet(), (Rect{200, 700, 24, 200}));
    ASSERT_EQ(w.windows.payloads("wisp://clip").size(), 1u);
    EXPECT_EQ(w.windows.payloads("wisp://clip")[0], (nlohmann::json{{"left", 100.0}, {"right", 36.0}}));

    // The same clip again only moves the window.
    const auto resizes = w.windows.resizes;
    // The unclipped rectangle moved by 20, so the window goes to 120 + 100 = 220. The resize count
    // and the page's messages must stay as they were.
    ASSERT_TRUE(pet::set_pet_clip(w.app, {120, 700, 160, 200}, 100, 100, 1.0));
    EXPECT_EQ(w.windows.resizes, resizes);
    EXPECT_EQ(w.windows.payloads("wisp://clip").size(), 1u);
    EXPECT_EQ(w.pet().x, 220);

    // Negative values count as 0; at scale 2 ten skin pixels are twenty.
    ASSERT_TRUE(pet::set_pet_clip(w.app, {100, 700, 320, 400}, 10, -5, 2.0));
    // The state holds skin pixels (10), the window real ones: x is 100 + 20 and the width 320 -
    // 20.
    EXPECT_EQ(w.state.copy().clip, (PetClip{10, 0}));
    EXPECT_EQ(w.pet(), (Rect{120, 700, 300, 400}));
}

TEST(PetWindowCalls, SizeForTheSettingAndTheDisplayScale) {
    World w;
    w.windows.window_dpi = 1.5;
    w.windows.windows["wisp"].rect = {1000, 560, 240, 300};  // grande at 1.5, on the floor
    ASSERT_TRUE(pet::apply_pet_size(w.app, 0.75));
    // round(160 × 0.75) = 120 → 180; round(200 × 0.75) = 150 → 225; feet and centre kept.
    EXPECT_EQ(w.pet(), (Rect{1030, 635, 180, 225}));
    const auto moves = w.windows.moves;
    ASSERT_TRUE(pet::apply_pet_size(w.app, 0.75));
    EXPECT_EQ(w.windows.moves, moves) << "the right size is left alone";

    // A larger pet at the right edge of the work area is pushed back inside.
    w.windows.window_dpi = 1.0;
    w.windows.windows["wisp"].rect = {1500, 710, 120, 150};
    ASSERT_TRUE(pet::apply_pet_size(w.app, 1.0));
    // Growing about the centre at 1560 would put x at 1480 and the right side at 1640; x becomes
    // 1440 so that the pet ends at 1600. The feet stay at 860.
    EXPECT_EQ(w.pet(), (Rect{1440, 660, 160, 200}));
}

TEST(PetWindowCalls, FirstPlaceIsOnThePrimaryMonitor) {
    World w;
    // The primary monitor is listed second, so taking the first entry would put the pet at a
    // negative x. Its work area ends at 860, above the monitor's 900, and the pet's feet (710 +
    // 150) stand there.
    w.desktop.monitor_list = {{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1.0},
                              {{0, 0, 1600, 900}, {0, 0, 1600, 860}, 1.0}};
    pet::place_pet_initially(w.app);
    EXPECT_EQ(w.pet(), (Rect{1140, 710, 120, 150}));

    LogCapture log({"norvik_lib::pet_state"});
    // With no monitor to measure, the window keeps the place it got above and the reason goes to
    // the log.
    w.desktop.monitor_list.clear();
    pet::place_pet_initially(w.app);
    EXPECT_EQ(w.pet().x, 1140);
    EXPECT_TRUE(log.contains("area di lavoro non disponibile: la zirla resta dove l'ha messa il sistema"));
}

TEST(PetWindowCalls, AnimationOrdersCarryFacingAndSpeed) {
    World w;
    w.state.with([](pet::PetState& s) { s.facing = pet::Facing::left; });
    // An order to keep the facing is sent with the facing held in the state, here left. Each call
    // returns the next token, and the state ends with the last one.
    EXPECT_EQ(pet::set_pet_anim(w.app, pet::PetAnim::walk, pet::FacingOrder::keep, 80.0), 1u);
    // The order to turn right is stored too, which is why the next keep sends right. A speed that
    // is not a number reaches the page as null.
    EXPECT_EQ(pet::set_pet_anim(w.app, pet::PetAnim::trot, pet::FacingOrder::right, std::nan("")), 2u);
    EXPECT_EQ(pet::set_pet_anim(w.app, pet::PetAnim::sit, pet::FacingOrder::keep, std::nullopt), 3u);
    const auto sent = w.windows.payloads("wisp://anim");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (nlohmann::json{{"anim", "walk"}, {"facing", "left"}, {"speed_px_s", 80.0}}));
    EXPECT_EQ(sent[1], (nlohmann::json{{"anim", "trot"}, {"facing", "right"}, {"speed_px_s", nullptr}}));
    EXPECT_EQ(sent[2]["facing"], "right");
    const auto s = w.state.copy();
    EXPECT_EQ(s.anim, pet::PetAnim::sit);
    EXPECT_EQ(s.anim_token, 3u);

    // A point is sent as a two-number array; no point is sent as an explicit null, so the page
    // still gets a message.
    pet::pet_look_at(w.app, std::pair{12.5, -3.0});
    pet::pet_look_at(w.app, std::nullopt);
    const auto looks = w.windows.payloads("wisp://look");
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0], (nlohmann::json{{"at", {12.5, -3.0}}}));
    EXPECT_EQ(looks[1], (nlohmann::json{{"at", nullptr}}));
}

TEST(PetWindowCalls, VisibleEventCarriesTheStateTheWindowReached) {
    World w;
    w.state.with([](pet::PetState& s) { s.visible = false; });
    w.windows.windows["wisp"].visible = false;
    pet::set_pet_visible(w.app, true);
    EXPECT_TRUE(w.state.copy().visible);
    EXPECT_TRUE(w.windows.windows["wisp"].visible);

    // The window refuses to hide: the flag keeps its value, the pages hear
    // that the pet is still shown.
    w.windows.fail_show = true;
    LogCapture log({"norvik_lib::pet_state"});
    pet::set_pet_visible(w.app, false);
    EXPECT_TRUE(w.state.copy().visible);
    const auto sent = w.windows.payloads("wisp://visible");
    // The failed hide still sends its own event, so there are two, both saying visible.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (nlohmann::json{{"visible", true}}));
    EXPECT_EQ(sent[1], (nlohmann::json{{"visible", true}}));
    EXPECT_TRUE(log.contains("hide zirla: non si nasconde")) << log.text();
}

}  // namespace
}  // namespace norvik::test
