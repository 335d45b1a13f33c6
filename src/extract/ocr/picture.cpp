/*
 * Loads a picture in stages, each refusing bad input before the next one spends more: a bounded
 * read, the header check, decoding, conversion to 32-bit words, and the copy into packed RGBA
 * bytes. Header check and decoder work on the same bytes in memory, so a file changed on disk in
 * between makes no difference. Leptonica's images sit in owning pointers, which free them on the
 * early returns too. The first call also silences Leptonica's messages for the whole process.
 */
#include "extract/ocr/picture.h"

#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <leptonica/allheaders.h>

#include "platform/regular_file.h"

namespace norvik::extract {
namespace {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

bool is_accepted_format(l_int32 format) {
    switch (format) {
    case IFF_BMP:
    case IFF_JFIF_JPEG:
    case IFF_PNG:
    case IFF_TIFF:
    case IFF_TIFF_PACKBITS:
    case IFF_TIFF_RLE:
    case IFF_TIFF_G3:
    case IFF_TIFF_G4:
    case IFF_TIFF_LZW:
    case IFF_TIFF_ZIP:
    case IFF_TIFF_JPEG: return true;
    default: return false;
    }
}

}  // namespace

std::expected<OcrImage, OcrError> load_picture(const std::filesystem::path& path, const PictureLimits& limits) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });

    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(OcrError::failed("lettura dell'immagine: " + file.error().message()));
    if (file->size() > limits.max_file_bytes) return std::unexpected(OcrError::invalid_image("file troppo grande"));
    // One byte more than the limit is asked for, so a file that grew after the size check shows
    // itself: with a limit of 100, reading 101 bytes proves it too long, while exactly 100 passes.
    auto data = file->read_up_to(static_cast<std::size_t>(limits.max_file_bytes) + 1);
    if (!data) return std::unexpected(OcrError::failed("lettura dell'immagine: " + data.error().message()));
    if (data->size() > limits.max_file_bytes) return std::unexpected(OcrError::invalid_image("file troppo grande"));
    const auto* bytes = reinterpret_cast<const l_uint8*>(data->data());

    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, iscmap = 0;
    if (data->size() < 12 || pixReadHeaderMem(bytes, data->size(), &format, &w, &h, &bps, &spp, &iscmap) != 0 ||
        !is_accepted_format(format)) {
        return std::unexpected(OcrError::invalid_image("formato non riconosciuto"));
    }
    // The header's sizes are signed; a negative one becomes 0 here and is refused below instead of
    // wrapping to a huge unsigned value.
    const auto width = static_cast<std::uint64_t>(std::max(w, 0));
    const auto height = static_cast<std::uint64_t>(std::max(h, 0));
    // With the default limits 8000×5000 is exactly 40,000,000 pixels and passes, while
    // 30,000×30,000 passes the side check but fails on its 900,000,000 pixels.
    if (width == 0 || height == 0 || width > limits.max_side || height > limits.max_side ||
        width * height > limits.max_pixels) {
        return std::unexpected(OcrError::invalid_image(fmt::format("{}×{}: troppo grande", width, height)));
    }

    PixPtr decoded(pixReadMem(bytes, data->size()));
    if (!decoded) return std::unexpected(OcrError::invalid_image("decodifica non riuscita"));
    // The decoder must agree with the header that was checked.
    if (static_cast<std::uint64_t>(pixGetWidth(decoded.get())) != width ||
        static_cast<std::uint64_t>(pixGetHeight(decoded.get())) != height) {
        return std::unexpected(OcrError::invalid_image("dimensioni incoerenti"));
    }
    // Asked of the decoded picture: without a fourth sample the low byte of a converted word is no
    // alpha, and the loop writes 255 instead.
    const bool has_alpha = pixGetSpp(decoded.get()) == 4;
    PixPtr rgba(pixConvertTo32(decoded.get()));
    if (!rgba) return std::unexpected(OcrError::invalid_image("conversione non riuscita"));

    OcrImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.dpi = static_cast<std::uint32_t>(std::max(pixGetXRes(decoded.get()), 0));
    image.pixels.resize(width * height * 4);
    const l_uint32* words = pixGetData(rgba.get());
    const auto wpl = static_cast<std::size_t>(pixGetWpl(rgba.get()));
    std::uint8_t* out = image.pixels.data();
    for (std::size_t y = 0; y < height; ++y) {
        // Rows are found through the words per line, not the width. Red is in a word's top byte,
        // so shifting gives the same result on any byte order.
        const l_uint32* row = words + y * wpl;
        for (std::size_t x = 0; x < width; ++x, out += 4) {
            const l_uint32 px = row[x];
            out[0] = static_cast<std::uint8_t>(px >> 24);
            out[1] = static_cast<std::uint8_t>(px >> 16);
            out[2] = static_cast<std::uint8_t>(px >> 8);
            out[3] = has_alpha ? static_cast<std::uint8_t>(px) : 255;
        }
    }
    return image;
}

}  // namespace norvik::extract
