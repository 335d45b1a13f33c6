/*
 * Turns a picture file into text: header bytes for the orientation, then decoding, turning,
 * scaling and recognition, each step feeding the next. The first step that fails ends the run, and
 * its PictureFailure kind tells which of the other fields is filled.
 */
#include "chat/picture/picture_text.h"

#include "extract/ocr/image_prep.h"
#include "extract/ocr/ocr.h"
#include "extract/ocr/picture.h"
#include "platform/regular_file.h"

namespace norvik::chat {
namespace {

// Exif blocks sit at the start of a JPEG; a TIFF's first directory usually near it.
constexpr std::size_t kHeaderBytes = 256 * 1024;

}  // namespace

std::expected<std::string, PictureFailure> recognize_picture(const std::filesystem::path& path,
                                                             const std::vector<extract::OcrLanguage>& languages,
                                                             extract::OcrEngine& engine) {
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(PictureFailure{PictureFailure::Kind::Open, file.error(), {}, {}});
    // The tag is read from the raw bytes, separately from the decoding. A tag beyond this limit is
    // not found, and the picture then stays as decoded.
    const auto header = file->read_up_to(kHeaderBytes);
    if (!header) return std::unexpected(PictureFailure{PictureFailure::Kind::Open, header.error(), {}, {}});

    auto decoded = extract::load_picture(path);
    if (!decoded) return std::unexpected(PictureFailure{PictureFailure::Kind::Decode, {}, decoded.error().display(), {}});
    // Turned before recognition, so that the engine gets upright lines of text.
    const extract::OcrImage upright = orient_image(*decoded, exif_orientation(*header));
    const extract::OcrImage fitted = extract::fit_image(upright, kPictureLongSide);
    auto text = extract::run_ocr_thread(fitted, languages, engine);
    if (!text) return std::unexpected(PictureFailure{PictureFailure::Kind::Recognition, {}, {}, text.error()});
    return std::move(*text);
}

}  // namespace norvik::chat
