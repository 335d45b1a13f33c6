/*
 * Finds which rectangles of a picture are drawn, judged by alpha, and combines such lists of
 * rectangles. drawn_parts reads the picture row by row, turns each row into runs with row_runs,
 * and merges neighbouring rows with the same runs into one band of rectangles. common_parts and
 * parts_beyond pass their lists through cairo regions, which do the geometry, and read the result
 * back.
 */
#include "shell/drawn_parts.h"

#include <cstddef>
#include <cstring>

namespace norvik::shell {
namespace {

struct Run {
    std::int32_t from = 0;
    std::int32_t to = 0;  // one past the last pixel
    bool operator==(const Run&) const = default;
};

// The runs of one row whose alpha reaches `least`.
template <class AlphaAt>
void row_runs(int width, std::uint8_t least, AlphaAt alpha_at, std::vector<Run>& runs) {
    // The vector is reused from row to row, so old runs go first. With `least` 128, alphas 0, 200,
    // 200, 0, 255, 0 give the runs {1, 3} and {4, 5}.
    runs.clear();
    int x = 0;
    while (x < width) {
        while (x < width && alpha_at(x) < least) ++x;
        if (x == width) break;
        const int from = x;
        while (x < width && alpha_at(x) >= least) ++x;
        runs.push_back({from, x});
    }
}

// The parts as a region of the drawing library, which keeps them banded.
cairo_region_t* region_of(std::span<const platform::Rect> parts) {
    std::vector<cairo_rectangle_int_t> rects;
    rects.reserve(parts.size());
    for (const platform::Rect& r : parts) rects.push_back({r.x, r.y, r.width, r.height});
    return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

std::vector<platform::Rect> parts_of(cairo_region_t* region) {
    std::vector<platform::Rect> parts(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
    for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        parts[static_cast<std::size_t>(i)] = {r.x, r.y, r.width, r.height};
    }
    return parts;
}

template <class Combine>
std::vector<platform::Rect> combined(std::span<const platform::Rect> a, std::span<const platform::Rect> b,
                                     Combine combine) {
    cairo_region_t* ra = region_of(a);
    cairo_region_t* rb = region_of(b);
    // The combining call changes its first region in place, so the result is read from `ra`, and
    // for a subtraction the order of the arguments counts.
    combine(ra, rb);
    auto parts = parts_of(ra);
    cairo_region_destroy(ra);
    cairo_region_destroy(rb);
    return parts;
}

}  // namespace

std::vector<platform::Rect> common_parts(std::span<const platform::Rect> a, std::span<const platform::Rect> b) {
    return combined(a, b, cairo_region_intersect);
}

std::vector<platform::Rect> parts_beyond(std::span<const platform::Rect> a, std::span<const platform::Rect> b) {
    return combined(a, b, cairo_region_subtract);
}

std::vector<platform::Rect> drawn_parts(cairo_surface_t* picture, std::uint8_t least) {
    std::vector<platform::Rect> parts;
    if (!picture || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return parts;
    const cairo_format_t format = cairo_image_surface_get_format(picture);
    if (format != CAIRO_FORMAT_A8 && format != CAIRO_FORMAT_ARGB32) return parts;
    // Drawing still pending must reach the pixels before they are read directly.
    cairo_surface_flush(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    if (!data || width <= 0 || height <= 0) return parts;

    // `band` holds the runs shared by the rows since band_top, `row` those of the row being read.
    std::vector<Run> band, row;
    int band_top = 0;
    // The band ends: its runs become rectangles as tall as its rows.
    const auto close_band = [&](int bottom) {
        for (const Run& r : band) parts.push_back({r.from, band_top, r.to - r.from, bottom - band_top});
    };
    for (int y = 0; y < height; ++y) {
        // The stride may exceed the width's bytes because of padding. Widening before the
        // multiplication keeps a large picture's offset from overflowing int.
        const unsigned char* line = data + static_cast<std::ptrdiff_t>(y) * stride;
        if (format == CAIRO_FORMAT_A8) {
            row_runs(width, least, [line](int x) { return line[x]; }, row);
        } else {
            // A native-endian word per pixel, alpha in its top byte.
            row_runs(width, least, [line](int x) {
                std::uint32_t pixel = 0;
                // Copied rather than read through a cast pointer, which would break the aliasing
                // rules.
                std::memcpy(&pixel, line + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
                return static_cast<std::uint8_t>(pixel >> 24);
            }, row);
        }
        // The same runs just let the band grow. If rows 0 to 2 have the run {1, 3} and row 3 has
        // none, the band closes at 3 as the rectangle {1, 0, 2, 3}.
        if (y > 0 && row == band) continue;
        // At row 0 the band is still empty, so this adds no rectangle of zero height.
        close_band(y);
        band.swap(row);
        band_top = y;
    }
    // The last band has no differing row after it to close it.
    close_band(height);
    return parts;
}

}  // namespace norvik::shell
