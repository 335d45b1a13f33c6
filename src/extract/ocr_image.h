#pragma once
// The image text recognition reads. On its own because the PDF helper's page
// renderings carry it too: the PDF protocol stays below the recognition, which
// reads scanned PDFs through it.
#include <cstdint>
#include <vector>

namespace norvik::extract {

// 8-bit RGBA with straight alpha, rows top to bottom, no padding.
struct OcrImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dpi = 0;  // 0 when unknown; the engine then estimates it

    bool valid() const {
        return width != 0 && height != 0 &&
               pixels.size() == static_cast<std::uint64_t>(width) * height * 4;
    }
};

}  // namespace norvik::extract
