/*
 * Walks the marker segments of a JPEG from the start until a frame header gives the size, picking
 * up Exif orientation and an Adobe mark on the way. scan_jpeg asks for bytes through the JpegBytes
 * interface, so the same loop serves memory (SpanBytes) and files (JpegFileBytes). For a file,
 * load_head comes first; later requests are answered from the head or from a window that moves
 * along. Spans from a file reader stay usable only until the next request.
 */
#include "pdftools/jpeg_scan.h"

#include <algorithm>
#include <cstring>

namespace norvik::pdftools {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

class TiffBlock {
public:
    TiffBlock(std::span<const std::uint8_t> block, bool little) : b_(block), little_(little) {}
    std::size_t size() const { return b_.size(); }
    // No bounds check here or in u32: the caller must have compared the position with size()
    // first.
    std::uint16_t u16(std::uint64_t at) const {
        const std::uint8_t* p = b_.data() + at;
        return little_ ? static_cast<std::uint16_t>(p[1] << 8 | p[0]) : be16(p);
    }
    std::uint32_t u32(std::uint64_t at) const {
        const std::uint8_t* p = b_.data() + at;
        return little_ ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])
                       : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
    }

private:
    std::span<const std::uint8_t> b_;
    bool little_;
};

// Reads the orientation tag of the first directory of an Exif block; any
// check that fails leaves `orientation` as it was.
void read_exif_orientation(std::span<const std::uint8_t> payload, std::uint16_t& orientation) {
    // Needs a payload of at least 6 bytes, which scan_jpeg checks. Offsets inside the block count
    // from the byte after this prefix.
    const auto block = payload.subspan(6);
    if (block.size() < 2) return;
    bool little;
    if (block[0] == 'I' && block[1] == 'I') little = true;
    else if (block[0] == 'M' && block[1] == 'M') little = false;
    else return;
    if (block.size() < 8) return;
    const TiffBlock tiff(block, little);
    // Kept in 64 bits so that adding to a huge 32-bit offset cannot wrap round and pass the check
    // below.
    const std::uint64_t dir = tiff.u32(4);
    if (dir + 2 > tiff.size()) return;
    const std::uint16_t count = tiff.u16(dir);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the 2-byte count: with the directory at 8, they start at
        // 10, 22, 34.
        const std::uint64_t entry = dir + 2 + 12 * i;
        if (entry + 2 > tiff.size()) continue;
        if (tiff.u16(entry) != kOrientationTag) continue;
        // The value sits 8 bytes into the entry. The first entry with the tag ends the search,
        // even when its value is cut off.
        if (entry + 10 <= tiff.size()) orientation = tiff.u16(entry + 8);
        return;
    }
}

// C4, C8 and CC lie in the range but do not start a frame: they are Huffman tables, a reserved
// code and arithmetic coding settings.
bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

class SpanBytes final : public JpegBytes {
public:
    explicit SpanBytes(std::span<const std::uint8_t> b) : b_(b) {}
    std::uint64_t size() const override { return b_.size(); }
    std::optional<std::span<const std::uint8_t>> at(std::uint64_t offset, std::size_t n) override {
        // Comparing n with what is left avoids the overflow that offset + n could have.
        if (offset > b_.size() || n > b_.size() - offset) return std::nullopt;
        return b_.subspan(offset, n);
    }

private:
    std::span<const std::uint8_t> b_;
};

}  // namespace

std::optional<JpegFrame> scan_jpeg(JpegBytes& bytes) {
    const std::uint64_t size = bytes.size();
    if (size < 6) return std::nullopt;
    const auto soi = bytes.at(0, 2);
    if (!soi || (*soi)[0] != 0xFF || (*soi)[1] != 0xD8) return std::nullopt;
    JpegFrame frame;
    std::uint64_t pos = 2;
    // A further segment needs 4 bytes, marker and length: with a size of 100, position 96 passes
    // and 97 does not.
    const auto room_after = [&](std::uint64_t next) { return next <= size && size - next >= 4; };
    for (;;) {
        const auto head = bytes.at(pos, 2);
        if (!head || (*head)[0] != 0xFF) return std::nullopt;
        // Copied out before the next at(), which may refill the buffer behind head.
        const std::uint8_t marker = (*head)[1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
            // These markers carry no length. A second FF is a fill byte, so moving by one lets it
            // begin the next marker: FF FF E1 is read again as FF E1.
            pos += marker == 0xFF ? 1 : 2;
            if (!room_after(pos)) return std::nullopt;
            continue;
        }
        const auto len_bytes = bytes.at(pos + 2, 2);
        if (!len_bytes) return std::nullopt;
        const std::uint16_t length = be16(len_bytes->data());
        // The length counts its own two bytes. A length of 16 means 14 bytes of payload and a step
        // of 18 to the next marker.
        if (length < 2 || pos + 2 + length > size) return std::nullopt;
        const std::uint64_t payload_at = pos + 4;
        const std::size_t payload_size = length - 2u;
        // The end of the image or the start of its scan data came before a frame header, so there
        // is no size to report.
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (marker == 0xE1 && payload_size >= 6) {
            const auto payload = bytes.at(payload_at, payload_size);
            if (!payload) return std::nullopt;
            if (std::memcmp(payload->data(), "Exif\0\0", 6) == 0) read_exif_orientation(*payload, frame.orientation);
        } else if (marker == 0xEE && payload_size >= 5) {
            const auto payload = bytes.at(payload_at, 5);
            if (!payload) return std::nullopt;
            if (std::memcmp(payload->data(), "Adobe", 5) == 0) frame.adobe = true;
        } else if (is_frame_marker(marker)) {
            if (payload_size < 5) return std::nullopt;
            const auto payload = bytes.at(payload_at, std::min<std::size_t>(payload_size, 6));
            if (!payload) return std::nullopt;
            // Height precedes width: 08 01 2C 01 90 03 reads as 8 bits, height 300, width 400 and
            // 3 components.
            frame.precision = (*payload)[0];
            frame.height = be16(payload->data() + 1);
            frame.width = be16(payload->data() + 3);
            if (payload->size() >= 6) frame.components = (*payload)[5];
            return frame;
        }
        pos += 2 + std::uint64_t{length};
        if (!room_after(pos)) return std::nullopt;
    }
}

std::optional<JpegFrame> jpeg_orientation(std::span<const std::uint8_t> bytes) {
    SpanBytes source(bytes);
    return scan_jpeg(source);
}

std::optional<std::error_code> JpegFileBytes::load_head() {
    head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kHeadBytes, file_.size())));
    const auto got = file_.read_at(0, reinterpret_cast<char*>(head_.data()), head_.size());
    if (!got) return got.error();
    // Keeps only the bytes that arrived. An error is returned directly and is not stored for
    // read_error().
    head_.resize(*got);
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> JpegFileBytes::at(std::uint64_t offset, std::size_t n) {
    if (offset <= head_.size() && n <= head_.size() - offset) return std::span(head_).subspan(offset, n);
    if (offset > size() || n > size() - offset) return std::nullopt;
    // The order of the tests matters: each unsigned subtraction is reached only once it cannot go
    // below zero. A request crossing the end of the head also comes here and is read whole into
    // the window.
    if (offset < window_at_ || offset - window_at_ > window_.size() || n > window_.size() - (offset - window_at_)) {
        // One read for a stretch ahead: a run of fill bytes or small
        // segments past the head costs a read per window, not per marker.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kWindowBytes), size() - offset));
        window_.resize(want);
        const auto got = file_.read_at(offset, reinterpret_cast<char*>(window_.data()), want);
        if (!got) {
            error_ = got.error();
            window_.clear();
            return std::nullopt;
        }
        window_.resize(*got);
        window_at_ = offset;
        // A short read without an error yields nothing and leaves read_error() unset.
        if (*got < n) return std::nullopt;
    }
    return std::span<const std::uint8_t>(window_).subspan(static_cast<std::size_t>(offset - window_at_), n);
}

}  // namespace norvik::pdftools
