#include <gtest/gtest.h>

#include <limits>

#include "platform/text_scale.h"

namespace norvik::platform {
namespace {

TEST(TextScale, FollowsTheDesktopWithinASaneRange) {
    struct Case {
        double desktop;
        double followed;
    };
    const Case cases[] = {
        {1.0, 1.0},
        {1.5, 1.5},           // 144 dpi
        {2.0, 2.0},           // 192 dpi
        {0.75, 0.75},         // 72 dpi
        {3.0, 3.0},           // 288 dpi
        {0.5, 0.75},          // the engine's smallest text would not shrink
        {1.0 / 96, 0.75},     // Xft.dpi 1: windows of a few pixels
        {10000.0 / 96, 3.0},  // Xft.dpi 10000: a pet many times the screen
        {0.0, 1.0},           // unset or nonsense: the usual size
        {-1.0, 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(sane_text_scale(c.desktop), c.followed) << c.desktop;
}

}  // namespace
}  // namespace norvik::platform
