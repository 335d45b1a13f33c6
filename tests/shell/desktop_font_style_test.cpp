// The desktop's font family as the pages get it: plain names pass quoted,
// anything that could end the style sheet's string is left out.
#include <gtest/gtest.h>

#include "shell/desktop_font_style.h"

namespace norvik::shell {
namespace {

TEST(DesktopFontStyle, PlainFamiliesAreNamedAndAnythingElseLeavesTheThemesList) {
    EXPECT_EQ(desktop_font_style("DejaVu Sans"), ":root { --font-desktop: \"DejaVu Sans\", sans-serif; }");
    EXPECT_EQ(desktop_font_style("Noto Sans CJK JP"), ":root { --font-desktop: \"Noto Sans CJK JP\", sans-serif; }");
    EXPECT_EQ(desktop_font_style("文泉驿正黑"), ":root { --font-desktop: \"文泉驿正黑\", sans-serif; }");
    for (const std::string_view refused : {
             std::string_view{}, std::string_view{"Evil\", serif; } body { display: none"}, std::string_view{"A\\22 B"},
             std::string_view{"A}B"}, std::string_view{"A;B"}, std::string_view{"A\nB"}, std::string_view{"A</style>"},
             std::string_view{" Sans"}, std::string_view{"\xff\xfe"}, std::string_view{"Sans\0x", 6}}) {
        EXPECT_EQ(desktop_font_style(refused), "") << refused;
    }
    EXPECT_EQ(desktop_font_style(std::string(101, 'a')), "");
}

}  // namespace
}  // namespace norvik::shell
