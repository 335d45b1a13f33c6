/*
 * Shrinks an RGBA image to the engine's side limit by averaging blocks of pixels, then lays it on
 * white as 3-byte RGB. ocr_read_page runs the two in that order, so the blending only touches the
 * pixels left after scaling. Both expect rows packed without padding and leave the input as it
 * was.
 */
#include "extract/ocr/image_prep.h"

#include <algorithm>

namespace norvik::extract {

OcrImage fit_image(const OcrImage& image, std::uint32_t max_side) {
    const std::uint64_t longer = std::max(image.width, image.height);
    if (max_side == 0 || longer <= max_side || !image.valid()) return image;
    const std::uint64_t w = image.width;
    const std::uint64_t h = image.height;
    // The 64-bit product cannot wrap, and the minimum of 1 keeps a thin image from losing a side:
    // 10000 by 2 with a limit of 2600 gives 2600 by 1.
    const std::uint64_t nw = std::max<std::uint64_t>(1, w * max_side / longer);
    const std::uint64_t nh = std::max<std::uint64_t>(1, h * max_side / longer);
    OcrImage out;
    out.width = static_cast<std::uint32_t>(nw);
    out.height = static_cast<std::uint32_t>(nh);
    // The resolution shrinks with the pixels, so the printed size stays about the same: 5200
    // pixels at 300 dpi become 2600 at 150.
    out.dpi = static_cast<std::uint32_t>(static_cast<std::uint64_t>(image.dpi) * max_side / longer);
    out.pixels.resize(nw * nh * 4);
    for (std::uint64_t y = 0; y < nh; ++y) {
        // Each block starts where the one before ended: 5 rows into 2 give rows 0 to 1 and 2 to 4.
        const std::uint64_t y0 = y * h / nh;
        const std::uint64_t y1 = std::max(y0 + 1, (y + 1) * h / nh);
        for (std::uint64_t x = 0; x < nw; ++x) {
            const std::uint64_t x0 = x * w / nw;
            const std::uint64_t x1 = std::max(x0 + 1, (x + 1) * w / nw);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = image.pixels.data() + (sy * w + x0) * 4;
                for (std::uint64_t sx = x0; sx < x1; ++sx, row += 4) {
                    sum[0] += row[0];
                    sum[1] += row[1];
                    sum[2] += row[2];
                    sum[3] += row[3];
                }
            }
            const std::uint64_t n = (x1 - x0) * (y1 - y0);
            std::uint8_t* dst = out.pixels.data() + (y * nw + x) * 4;
            // Adding half of n rounds to the nearest value instead of down.
            for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

std::vector<std::uint8_t> opaque_rgb(const OcrImage& image) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint8_t> rgb(count * 3);
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = rgb.data();
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        const std::uint8_t a = src[3];
        // on_white gives the same value for alpha 255; this only saves the arithmetic.
        if (a == 255) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        } else {
            dst[0] = on_white(src[0], a);
            dst[1] = on_white(src[1], a);
            dst[2] = on_white(src[2], a);
        }
    }
    return rgb;
}

}  // namespace norvik::extract
