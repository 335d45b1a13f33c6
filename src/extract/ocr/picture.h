#pragma once
// Reading a picture file (PNG, JPEG, TIFF, BMP) into the RGBA image the OCR takes.
// The size is read from the header first: a picture too large to decode safely
// is refused before any pixel memory is taken.
#include <cstdint>
#include <expected>
#include <filesystem>

#include "extract/ocr/ocr_types.h"

namespace norvik::extract {

struct PictureLimits {
    std::uint64_t max_file_bytes = 52'428'800;  // 50 MiB
    std::uint64_t max_pixels = 40'000'000;
    std::uint32_t max_side = 30'000;
};

// InvalidImage for unknown formats, undecodable data and pictures over the limits;
// Failed for a file that cannot be read.
std::expected<OcrImage, OcrError> load_picture(const std::filesystem::path& path, const PictureLimits& limits = {});

}  // namespace norvik::extract
