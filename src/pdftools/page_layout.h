#pragma once
// Where a picture goes on its page: an A4 page turned the way the picture is,
// the picture fitted inside 18 points of margin, centred, and turned upright.
#include <string>

namespace norvik::pdftools {

enum class Rotation { none, quarter, half, three_quarters };  // clockwise: 0°, 90°, 180°, 270°

// The rotation that makes a JPEG upright from its Exif orientation: 3, 6 and
// 8 turn it; every other value (the mirrored ones too) leaves it as stored.
Rotation rotation_of_orientation(unsigned orientation);

struct PageLayout {
    double page_width = 0;   // points
    double page_height = 0;
    // The matrix that maps the image's unit square onto the page.
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

// `width` and `height` are the picture as shown (after the turn), in pixels.
PageLayout image_page_layout(double width, double height, Rotation rotation);

// The page's content: "q a b c d e f cm /Im0 Do Q".
std::string image_page_content(const PageLayout& layout);

}  // namespace norvik::pdftools
