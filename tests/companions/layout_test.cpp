// The question window's text, size and place; names cut for messages.
#include <gtest/gtest.h>

#include "companions/ask/ask_layout.h"
#include "companions/notices/names.h"
#include "core/unicode_text.h"

namespace norvik::companions {
namespace {

// Checks how the question window's text is cut, how tall the window gets, where it stands beside
// the pet, and how a path is shortened to a name. The parts are tested separately: the height test
// works from text and buttons, while the position test takes a fixed height of 132, the least
// height found there. Multi-octet characters appear in the text cases because limits count
// characters, not octets.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(AskText, ClippedAt160Characters) {
    struct Case {
        std::string text;
        std::size_t chars;
        bool clipped;
    } cases[] = {
        {repeat("a", 160), 160, false},
        {repeat("a", 161), 160, true},
        {repeat("é", 161), 160, true},
        {repeat("😀", 200), 160, true},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        const auto out = clip_ask_text(c.text);
        // The ellipsis counts towards the 160, so a text of 161 characters keeps 159 of its own.
        EXPECT_EQ(utf8_length(out), c.chars) << c.text;
        EXPECT_EQ(out.ends_with("…"), c.clipped) << c.text;
        if (!c.clipped) {
            EXPECT_EQ(out, c.text);
        }
    }
}

std::vector<AskAction> labels(std::initializer_list<std::size_t> sizes) {
    std::vector<AskAction> out;
    for (auto n : sizes) out.push_back({"a", repeat("x", n)});
    return out;
}

// The expected heights follow 54 + 20 per text line + 34 per button row + 8 between rows, and
// never less than 132. A line holds 34 characters, and a trailing newline opens one more line.
// Four "b" lines therefore count as five, and three wide buttons take three rows: 54 + 100 + 102 +
// 16 = 272.
TEST(AskHeight, LinesAndButtonRows) {
    struct Case {
        std::string text;
        std::vector<AskAction> actions;
        double height;
    } cases[] = {
        {"Riordino?", labels({2, 2}), 132},                        // 108 raised to 132
        {"", labels({2}), 132},                                     // an empty text is one line
        {"a\n", labels({2}), 132},                                  // two lines: 54 + 40 + 34
        {repeat("a", 35), labels({2}), 132},                        // two lines by width
        {repeat("a", 34 * 3 + 1), labels({2}), 54 + 80 + 34},       // four lines
        {"x", labels({33}), 132},                                   // 280.8 fits alone
        {repeat("a\n", 3), labels({16, 16}), 54 + 80 + 34 * 2 + 8}, // 151.6 + 8 + 151.6 > 282: two rows
        {"x", labels({5, 5, 5}), 132},                              // three short buttons on one row
        {repeat("b\n", 4), labels({40, 40, 40}), 54 + 100 + 34 * 3 + 16},
        {"a\rb", labels({1}), 132},                                 // a carriage return is a character
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ask_window_height(c.text, c.actions), c.height) << c.text;
}

// The window goes 8 to the right of the pet with their bottoms level: 100 + 120 + 8 = 228. At x
// 1480 a window 320 wide would pass 1600, so it moves to the left side. Pet and monitor are given
// in scaled pixels and the result is divided by the scale: (330 + 12) / 1.5 = 228. If the work
// area is too small, its top left corner wins.
TEST(AskPlace, BesideThePetOnItsWorkArea) {
    const platform::MonitorAreas monitor{{0, 0, 1600, 900}, {0, 0, 1600, 860}, 1.0};
    struct Case {
        const char* name;
        platform::Rect pet;
        double scale;
        platform::MonitorAreas monitor;
        double x, y;
    } cases[] = {
        {"right of the pet", {100, 700, 120, 150}, 1.0, monitor, 228, 850 - 132},
        {"left at the right edge", {1480, 710, 120, 150}, 1.0, monitor, 1480 - 8 - 320, 860 - 132},
        {"kept above the panel", {100, 760, 120, 150}, 1.0, monitor, 228, 860 - 132},
        {"kept below the top", {100, -100, 120, 150}, 1.0, monitor, 228, 0},
        {"scale 1.5", {150, 600, 180, 225}, 1.5, {{0, 0, 2400, 1350}, {0, 0, 2400, 1290}, 1.5}, (330 + 12) / 1.5,
         (825 - 198) / 1.5},
        {"work area too narrow", {10, 10, 50, 50}, 1.0, {{0, 0, 300, 100}, {20, 30, 300, 100}, 1}, 20, 30},
    };
    for (const auto& c : cases) {
        const auto at = ask_window_position({c.pet, c.scale}, c.monitor, 132);
        ASSERT_TRUE(at) << c.name;
        EXPECT_DOUBLE_EQ(at->x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(at->y, c.y) << c.name;
    }
}

// A path with no usable last name, such as the root or one ending in "..", is returned whole.
TEST(Names, DisplayName) {
    EXPECT_EQ(display_name("/home/ada/Scaricati/fattura.pdf"), "fattura.pdf");
    EXPECT_EQ(display_name("/"), "/");
    EXPECT_EQ(display_name("/home/ada/.."), "/home/ada/..");
    EXPECT_EQ(display_name(std::string("/tmp/a\xff.pdf")), "a\xEF\xBF\xBD.pdf");
}

}  // namespace
}  // namespace norvik::companions
