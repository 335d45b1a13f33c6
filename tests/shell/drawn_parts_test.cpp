/*
 * Checks how drawn_parts turns a picture's alpha into rectangles. Small pictures written as rows
 * of text are painted into cairo surfaces, and the rectangles found are compared, in order, with
 * the expected list. Every case runs in both an alpha-only and a 32-bit colour format, which must
 * give the same answer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/drawn_parts.h"

namespace norvik::shell {
namespace {

// A picture from rows of text: '#' opaque, '+' just opaque enough, '-' just
// not, '.' clear.
cairo_surface_t* picture(cairo_format_t format, const std::vector<std::string>& rows) {
    // The width comes from the first row, so all rows of a picture must have the same length.
    const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    cairo_surface_t* s = cairo_image_surface_create(format, width, static_cast<int>(rows.size()));
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // Cairo pads rows, so a row starts at y * stride and not at y * width; an A8 picture three
    // pixels wide has a longer stride.
    const int stride = cairo_image_surface_get_stride(s);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            const std::uint8_t a = c == '#' ? 255 : c == '+' ? kLeastShownAlpha : c == '-' ? kLeastShownAlpha - 1 : 0;
            unsigned char* at = data + y * stride;
            if (format == CAIRO_FORMAT_A8) {
                at[x] = a;
            } else {
                // Premultiplied white at that alpha.
                const std::uint32_t pixel = static_cast<std::uint32_t>(a) * 0x01010101u;
                // The multiplication copies the alpha into all four bytes, 255 giving 0xffffffff,
                // so byte order doesn't matter.
                std::memcpy(at + x * 4, &pixel, sizeof pixel);
            }
        }
    }
    // Pixels written directly must be announced to cairo, just as the flush above must precede
    // them.
    cairo_surface_mark_dirty(s);
    return s;
}

TEST(DrawnParts, OnlyWhatIsDrawnOpaqueEnoughShowsInBandsTopToBottom) {
    using R = platform::Rect;
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<R> parts;
    };
    // Rectangles are x, y, width, height. In "two shapes side by side, then one wide", rows 0 and
    // 1 are alike and give two parts of 1 by 2; row 2 differs and gives one part of 4 by 1 at y =
    // 2.
    const Case cases[] = {
        {"nothing drawn", {"....", "...."}, {}},
        {"all drawn", {"###", "###"}, {{0, 0, 3, 2}}},
        {"a square in the middle", {".....", ".##..", ".##..", "....."}, {{1, 1, 2, 2}}},
        {"the threshold itself shows, just below it not", {"+-+", "---"}, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
        // Rows drawn alike make one band; a change starts the next.
        {"two shapes side by side, then one wide",
         {"#..#", "#..#", "####", "...."},
         {{0, 0, 1, 2}, {3, 0, 1, 2}, {0, 2, 4, 1}}},
        {"a gap between bands", {"##..", "....", "..##"}, {{0, 0, 2, 1}, {2, 2, 2, 1}}},
        {"runs to the right edge", {"..##", "..##"}, {{2, 0, 2, 2}}},
    };
    for (const cairo_format_t format : {CAIRO_FORMAT_A8, CAIRO_FORMAT_ARGB32}) {
        for (const Case& c : cases) {
            cairo_surface_t* s = picture(format, c.rows);
            EXPECT_EQ(drawn_parts(s), c.parts) << c.what << (format == CAIRO_FORMAT_A8 ? " (A8)" : " (ARGB32)");
            cairo_surface_destroy(s);
        }
    }
}

}  // namespace
}  // namespace norvik::shell
