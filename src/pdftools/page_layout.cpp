/*
 * Works out how a picture lies on an A4 page and writes that placement as PDF drawing operators.
 * An Exif orientation becomes a `Rotation`; the layout step combines it with the shown size into a
 * page size and a matrix, and the content step prints that matrix. Nothing is kept between calls.
 */
#include "pdftools/page_layout.h"

#include <algorithm>

#include <fmt/format.h>

namespace norvik::pdftools {
namespace {

constexpr float kA4Short = 595.28f;
constexpr float kA4Long = 841.89f;
constexpr float kMargins = 36.0f;  // 18 points on each side

// A PDF number: up to four decimals, no trailing zeros, never "-0".
std::string pdf_number(double v) {
    // Four fixed decimals guarantee a point, so stripping zeros stops there: "100.0000" becomes
    // "100", not "1".
    std::string s = fmt::format("{:.4f}", v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

Rotation rotation_of_orientation(unsigned orientation) {
    switch (orientation) {
        case 3: return Rotation::half;
        case 6: return Rotation::quarter;
        case 8: return Rotation::three_quarters;
        default: return Rotation::none;
    }
}

PageLayout image_page_layout(double width, double height, Rotation rotation) {
    // Computed in single precision, as the page has always been laid out.
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const bool landscape = w > h;
    const float pw = landscape ? kA4Long : kA4Short;
    const float ph = landscape ? kA4Short : kA4Long;
    // The tighter side decides: 1000 x 500 gives min(0.80589, 1.11856), so the picture is 805.89
    // by 402.945 points, at x 18 and y about 96.17.
    const float s = std::min((pw - kMargins) / w, (ph - kMargins) / h);
    const float dw = w * s;
    const float dh = h * s;
    const float x0 = (pw - dw) * 0.5f;
    const float y0 = (ph - dh) * 0.5f;
    PageLayout l;
    l.page_width = pw;
    l.page_height = ph;
    // A negative term draws the image left of or below the origin; adding dw or dh to the offset
    // brings it back into the same box.
    switch (rotation) {
        case Rotation::none: l.a = dw; l.d = dh; l.e = x0; l.f = y0; break;
        case Rotation::quarter: l.b = -dh; l.c = dw; l.e = x0; l.f = y0 + dh; break;
        case Rotation::half: l.a = -dw; l.d = -dh; l.e = x0 + dw; l.f = y0 + dh; break;
        case Rotation::three_quarters: l.b = dh; l.c = -dw; l.e = x0 + dw; l.f = y0; break;
    }
    return l;
}

std::string image_page_content(const PageLayout& l) {
    return fmt::format("q {} {} {} {} {} {} cm /Im0 Do Q\n", pdf_number(l.a), pdf_number(l.b), pdf_number(l.c),
                       pdf_number(l.d), pdf_number(l.e), pdf_number(l.f));
}

}  // namespace norvik::pdftools
