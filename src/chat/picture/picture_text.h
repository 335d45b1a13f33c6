#pragma once
// The text of a picture the user attached to the chat: decoded (JPEG, PNG,
// TIFF or BMP, known by their first bytes), turned upright by its orientation
// tag, scaled to a longer side of 2600 pixels and read by the system's text
// recognition on its own thread. Blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "extract/ocr/ocr_engine.h"
#include "extract/ocr/ocr_types.h"

namespace norvik::chat {

inline constexpr std::uint32_t kPictureLongSide = 2600;

struct PictureFailure {
    enum class Kind { Open, Decode, Recognition };
    Kind kind = Kind::Open;
    std::error_code io;       // Open
    std::string detail;       // Decode: the decoder's reason
    extract::OcrError ocr{};  // Recognition
};

// The orientation tag (1 to 8) of a JPEG's Exif block or a TIFF's first
// directory in the file's first bytes; 1 when there is none or it cannot be read.
int exif_orientation(std::string_view bytes);

// The image turned as the orientation tag asks (2 to 8 mirror and rotate; 1 keeps it).
extract::OcrImage orient_image(const extract::OcrImage& image, int orientation);

// The recognised text of the picture, lines joined by line feeds.
std::expected<std::string, PictureFailure> recognize_picture(const std::filesystem::path& path,
                                                             const std::vector<extract::OcrLanguage>& languages,
                                                             extract::OcrEngine& engine);

}  // namespace norvik::chat
