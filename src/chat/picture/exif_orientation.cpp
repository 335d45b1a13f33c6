/*
 * Finds the orientation tag in the first bytes of a JPEG or TIFF and turns decoded pixels
 * accordingly. A JPEG is walked segment by segment to its Exif block, whose body is a TIFF
 * structure, so both formats end in tiff_orientation. Anything unreadable counts as orientation 1,
 * which orient_image leaves as it is.
 */
#include <cstdint>
#include <optional>

#include "chat/picture/picture_text.h"

namespace norvik::chat {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kMaxDirectoryEntries = 1000;

// Reads two bytes in either order: 01 12 gives 0x0112 big-endian and 0x1201 little-endian. The
// caller must have checked that both bytes exist.
std::uint16_t u16(std::string_view b, std::size_t at, bool little) {
    const auto x = static_cast<std::uint8_t>(b[at]), y = static_cast<std::uint8_t>(b[at + 1]);
    return little ? static_cast<std::uint16_t>(x | (y << 8)) : static_cast<std::uint16_t>((x << 8) | y);
}

std::uint32_t u32(std::string_view b, std::size_t at, bool little) {
    const std::uint32_t hi = u16(b, at, little), lo = u16(b, at + 2, little);
    // The first half is the low one in little-endian order: 08 00 00 00 gives hi = 8, lo = 0 and
    // so 8.
    return little ? (lo << 16) | hi : (hi << 16) | lo;
}

// The orientation in a TIFF structure (a TIFF file, or the body of an Exif block).
std::optional<int> tiff_orientation(std::string_view t) {
    if (t.size() < 8) return std::nullopt;
    bool little = false;
    // The length is given explicitly because the signature contains a zero byte, which would end a
    // plain C string.
    if (t.substr(0, 4) == std::string_view("II*\0", 4)) {
        little = true;
    } else if (t.substr(0, 4) != std::string_view("MM\0*", 4)) {
        return std::nullopt;
    }
    // Kept in 64 bits so that an offset near the 32-bit maximum cannot wrap in the bounds checks.
    const std::uint64_t ifd = u32(t, 4, little);
    if (ifd + 2 > t.size()) return std::nullopt;
    const std::size_t count = u16(t, static_cast<std::size_t>(ifd), little);
    for (std::size_t i = 0; i < count && i < kMaxDirectoryEntries; ++i) {
        // The directory starts with a 2-byte count followed by 12-byte entries: with ifd = 8 they
        // begin at 10, 22, 34.
        const std::uint64_t entry = ifd + 2 + i * 12;
        if (entry + 12 > t.size()) return std::nullopt;
        const auto at = static_cast<std::size_t>(entry);
        if (u16(t, at, little) != kOrientationTag) continue;
        if (u16(t, at + 2, little) != kShortType || u32(t, at + 4, little) != 1) return std::nullopt;
        // A single short fits in the entry's value field, in its first two bytes, so there is no
        // offset to follow.
        const int value = u16(t, at + 8, little);
        return value >= 1 && value <= 8 ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> jpeg_orientation(std::string_view b) {
    std::size_t pos = 2;  // after the start-of-image marker
    while (pos + 4 <= b.size()) {
        if (static_cast<std::uint8_t>(b[pos]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<std::uint8_t>(b[pos + 1]);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data or end: no Exif before them
        const std::size_t length = u16(b, pos + 2, false);
        if (length < 2) return std::nullopt;
        const std::size_t body = pos + 4;
        // Other data can use the same marker, so the Exif signature is checked too; without it the
        // segment is skipped.
        if (marker == 0xE1 && body + 6 <= b.size() && b.substr(body, 6) == std::string_view("Exif\0\0", 6)) {
            // The segment may reach past the bytes that were read, so its end is clamped to them.
            const std::size_t end = std::min(b.size(), pos + 2 + length);
            if (end <= body + 6) return std::nullopt;
            return tiff_orientation(b.substr(body + 6, end - body - 6));
        }
        // The length counts its own two bytes but not the marker: at pos 2 with length 16 the next
        // segment is at 20.
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

int exif_orientation(std::string_view bytes) {
    std::optional<int> found;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF && static_cast<std::uint8_t>(bytes[1]) == 0xD8) {
        found = jpeg_orientation(bytes);
    } else {
        found = tiff_orientation(bytes);
    }
    return found.value_or(1);
}

extract::OcrImage orient_image(const extract::OcrImage& image, int orientation) {
    if (orientation < 2 || orientation > 8 || !image.valid()) return image;
    const std::uint64_t w = image.width, h = image.height;
    // Orientations 5 to 8 exchange rows and columns, so width and height swap.
    const bool swap = orientation >= 5;
    extract::OcrImage out;
    out.width = static_cast<std::uint32_t>(swap ? h : w);
    out.height = static_cast<std::uint32_t>(swap ? w : h);
    out.dpi = image.dpi;
    out.pixels.resize(image.pixels.size());
    for (std::uint64_t y = 0; y < out.height; ++y) {
        for (std::uint64_t x = 0; x < out.width; ++x) {
            // Works backwards from each output pixel to its source. For orientation 6 with w = 3,
            // h = 2, output (0, 0) takes source (0, 1): the bottom-left corner moves to the top
            // left, a quarter turn clockwise.
            std::uint64_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            default: break;
            }
            const std::uint8_t* src = image.pixels.data() + (sy * w + sx) * 4;
            std::uint8_t* dst = out.pixels.data() + (y * out.width + x) * 4;
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = src[3];
        }
    }
    return out;
}

}  // namespace norvik::chat
