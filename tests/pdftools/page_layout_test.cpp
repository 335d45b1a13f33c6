// Where a picture lands on its A4 page, turned upright.
#include <gtest/gtest.h>

#include "pdftools/page_layout.h"

namespace norvik::pdftools {
namespace {

TEST(PageLayoutTest, PicturesAreFittedCentredAndTurned) {
    struct Case {
        const char* what;
        double w, h;
        Rotation rotation;
        // Expected page size, then the six numbers of the PDF matrix: a point (x, y) of the
        // image's unit square lands at (ax + cy + e, bx + dy + f).
        double pw, ph, a, b, c, d, e, f;
    };
    // 1000 × 1000 on portrait A4: (595.28 − 36) wide, centred vertically.
    const double s = 559.28;
    // (841.89 − 559.28) / 2 = 141.305 points below and above the picture.
    const double y0 = (841.89 - s) / 2;
    // The width and height are those of the upright picture: 3000 × 4000 turned a quarter is
    // 559.28 wide and 559.28 × 4 / 3 = 745.7067 high. A negative entry draws towards the left or
    // downwards, so the origin moves to the opposite edge: 48.0917 + 745.7067 gives f = 793.798. A
    // picture wider than high gets a landscape page, and a small one is enlarged until it meets
    // the 18 point margin.
    const Case cases[] = {
        {"square", 1000, 1000, Rotation::none, 595.28, 841.89, s, 0, 0, s, 18, y0},
        {"landscape", 2000, 1000, Rotation::none, 841.89, 595.28, 805.89, 0, 0, 402.945, 18, 96.1675},
        {"turned a quarter", 3000, 4000, Rotation::quarter, 595.28, 841.89, 0, -745.7067, 559.28, 0, 18, 793.7983},
        {"turned a half", 1000, 1000, Rotation::half, 595.28, 841.89, -s, 0, 0, -s, 18 + s, y0 + s},
        {"turned three quarters", 3000, 4000, Rotation::three_quarters, 595.28, 841.89, 0, 745.7067, -559.28, 0,
         577.28, 48.0917},
        {"small pictures grow", 10, 20, Rotation::none, 595.28, 841.89, 402.945, 0, 0, 805.89, 96.1675, 18},
    };
    for (const auto& c : cases) {
        const PageLayout l = image_page_layout(c.w, c.h, c.rotation);
        // The expected numbers are rounded to four decimals at most, so exact equality would fail.
        const double tol = 0.01;
        EXPECT_NEAR(l.page_width, c.pw, tol) << c.what;
        EXPECT_NEAR(l.page_height, c.ph, tol) << c.what;
        EXPECT_NEAR(l.a, c.a, tol) << c.what;
        EXPECT_NEAR(l.b, c.b, tol) << c.what;
        EXPECT_NEAR(l.c, c.c, tol) << c.what;
        EXPECT_NEAR(l.d, c.d, tol) << c.what;
        EXPECT_NEAR(l.e, c.e, tol) << c.what;
        EXPECT_NEAR(l.f, c.f, tol) << c.what;
    }
}

TEST(PageLayoutTest, OnlyTheTurningOrientationsTurn) {
    // Exif orientations 2, 4, 5 and 7 include a mirroring and are left as they are; 0 and 9 lie
    // outside the standard's 1 to 8 and count as upright.
    const std::pair<unsigned, Rotation> cases[] = {{1, Rotation::none}, {2, Rotation::none}, {3, Rotation::half},
                                                   {4, Rotation::none}, {5, Rotation::none}, {6, Rotation::quarter},
                                                   {7, Rotation::none}, {8, Rotation::three_quarters},
                                                   {0, Rotation::none}, {9, Rotation::none}};
    for (const auto& [orientation, rotation] : cases) EXPECT_EQ(rotation_of_orientation(orientation), rotation) << orientation;
}

TEST(PageLayoutTest, TheContentDrawsTheImageWithItsMatrix) {
    // The origin is the far corner: 18 + 559.28 = 577.28 and 141.305 + 559.28 = 700.585. Numbers
    // are written without trailing zeros, and q and Q keep the matrix from reaching later content.
    EXPECT_EQ(image_page_content(image_page_layout(1000, 1000, Rotation::half)),
              "q -559.28 0 0 -559.28 577.28 700.585 cm /Im0 Do Q\n");
}

}  // namespace
}  // namespace norvik::pdftools
