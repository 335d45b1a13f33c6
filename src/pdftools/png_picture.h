#pragma once
// PNG pictures for a PDF page: the size from the header alone, or the whole
// first frame laid over white and deflated, ready to be a PDF image.
#include <cstdint>
#include <expected>
#include <string>

#include "platform/regular_file.h"

namespace norvik::pdftools {

// The decoder's own memory, for its chunks and (interlaced pictures) the
// whole decoded frame; reading the header alone gets less.
inline constexpr std::uint64_t kPngHeaderMemory = 67108864;
inline constexpr std::uint64_t kPngDecodeMemory = 200000000;
// The most pixels of one picture.
inline constexpr std::uint64_t kMostPicturePixels = 50000000;

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads only as far as the header chunks.
std::expected<PngSize, std::string> read_png_size(const platform::RegularFile& file);

struct FlatePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool gray = false;     // one sample per pixel, else red, green and blue
    std::string deflated;  // the samples, 8 bits each, rows back to back, zlib-compressed
};

struct PngFailure {
    bool too_big = false;  // more than 50,000,000 pixels, or a frame too large to hold
    std::string text;      // the decoder's words otherwise
};

// Palettes, low bit depths and transparency expanded, 16-bit samples cut to
// 8; each colour c with alpha a becomes (c·a + (255 − a)·255) / 255, rounded
// down, so transparent parts are white.
std::expected<FlatePicture, PngFailure> decode_png_over_white(const platform::RegularFile& file);

}  // namespace norvik::pdftools
