#pragma once
// Getting an image ready for the engine: scaled down by area averaging when it is
// larger than the engine takes, then laid on white to drop the alpha channel.
#include <cstdint>
#include <vector>

#include "extract/ocr/ocr_types.h"

namespace norvik::extract {

// The image scaled so that its longer side is at most `max_side` (0: no limit).
OcrImage fit_image(const OcrImage& image, std::uint32_t max_side);

// One straight-alpha channel value laid on white.
inline std::uint8_t on_white(std::uint8_t channel, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// RGBA to opaque RGB on white.
std::vector<std::uint8_t> opaque_rgb(const OcrImage& image);

}  // namespace norvik::extract
