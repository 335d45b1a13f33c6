/*
 * Runs fit_window over a table of wanted sizes, work areas and frames, checking that the window
 * shrinks until its frame fits too, and where a centred frame lands.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shell/page_window.h"

namespace norvik::shell {
namespace {

TEST(WindowFit, TheFrameFitsTheWorkAreaWithTheWindow) {
    // Stands for an unknown monitor: the wanted size passes unchanged, and no place is given even
    // when centring is asked.
    constexpr int kUnbounded = std::numeric_limits<int>::max();
    // The frame adds 1 + 1 = 2 to the width and 24 + 4 = 28 to the height.
    const platform::FrameExtents none{}, framed{1, 1, 24, 4};
    struct Case {
        const char* what;
        std::pair<int, int> wanted;
        GdkRectangle work;
        platform::FrameExtents frame;
        bool centered;
        int width, height;
        // Corner of the outer frame, work area offset included: on the second monitor x is 1600 +
        // (1280 - 602) / 2 = 1939.
        std::optional<std::pair<int, int>> frame_at;
    };
    // Sizes never fall below 1: a 20 high work area less 28 of frame leaves -8, raised to 1, and
    // the corner stays at 0 instead of going negative.
    const Case cases[] = {
        {"room to spare", {720, 560}, {0, 0, 1600, 900}, framed, false, 720, 560, std::nullopt},
        {"centred with its frame", {720, 560}, {0, 0, 1600, 900}, framed, true, 720, 560, std::pair{439, 156}},
        {"frameless, centred", {720, 560}, {0, 0, 1600, 900}, none, true, 720, 560, std::pair{440, 170}},
        // 640 x 480: the title bar and the lower border come off the height.
        {"too tall with its frame", {720, 560}, {0, 0, 900, 480}, framed, true, 720, 452, std::pair{89, 0}},
        {"too wide with its frame", {720, 560}, {0, 0, 640, 900}, framed, true, 638, 560, std::pair{0, 156}},
        {"as large as the work area, frameless", {900, 480}, {0, 0, 900, 480}, none, true, 900, 480, std::pair{0, 0}},
        {"below a top panel", {720, 560}, {0, 30, 1600, 870}, framed, true, 720, 560, std::pair{439, 171}},
        {"on a second monitor", {600, 400}, {1600, 0, 1280, 1024}, framed, true, 600, 400, std::pair{1939, 298}},
        {"a frame taller than the work area", {720, 560}, {0, 0, 20, 20}, framed, true, 18, 1, std::pair{0, 0}},
        {"nothing asked", {0, -5}, {0, 0, 1600, 900}, none, false, 1, 1, std::nullopt},
        {"no monitor known", {720, 560}, {0, 0, kUnbounded, kUnbounded}, framed, true, 720, 560, std::nullopt},
    };
    for (const Case& c : cases) {
        const FittedWindow fit = fit_window(c.wanted, c.work, c.frame, c.centered);
        EXPECT_EQ(fit.width, c.width) << c.what;
        EXPECT_EQ(fit.height, c.height) << c.what;
        EXPECT_EQ(fit.frame_at, c.frame_at) << c.what;
    }
}

}  // namespace
}  // namespace norvik::shell
