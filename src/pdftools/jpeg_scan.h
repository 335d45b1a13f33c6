#pragma once
// Finding a JPEG's size, Exif orientation and colour layout from its markers,
// without decoding a pixel.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/regular_file.h"

namespace norvik::pdftools {

struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t orientation = 1;  // Exif; 1 when no Exif block before the frame says otherwise
    std::uint8_t components = 0;    // 0 when the frame header is too short to say
    std::uint8_t precision = 0;     // bits per sample
    bool adobe = false;             // an Adobe block came first: CMYK samples are stored inverted
    bool operator==(const JpegFrame&) const = default;
};

// Bytes of a JPEG by position.
class JpegBytes {
public:
    virtual ~JpegBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `n` bytes at `offset`, or nothing when they are not all there.
    virtual std::optional<std::span<const std::uint8_t>> at(std::uint64_t offset, std::size_t n) = 0;
};

// The marker scan up to the first frame header. Nothing when the bytes are
// not a JPEG it can read, or end (or a segment runs past their end) first.
std::optional<JpegFrame> scan_jpeg(JpegBytes& bytes);

// The scan over bytes in memory.
std::optional<JpegFrame> jpeg_orientation(std::span<const std::uint8_t> bytes);

// A JPEG file read for the scan: its first 256 KiB at once, anything further
// only where the scan needs it, so a frame header behind a long Exif or
// colour profile block is still found.
class JpegFileBytes final : public JpegBytes {
public:
    static constexpr std::size_t kHeadBytes = 262144;
    explicit JpegFileBytes(const platform::RegularFile& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    std::optional<std::span<const std::uint8_t>> at(std::uint64_t offset, std::size_t n) override;
    // Set when reading the file failed (the scan then found nothing).
    const std::optional<std::error_code>& read_error() const { return error_; }
    // Reads the first 256 KiB; the error of the read, if any.
    std::optional<std::error_code> load_head();

private:
    static constexpr std::size_t kWindowBytes = 65536;
    const platform::RegularFile& file_;
    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> window_;  // the bytes read last beyond the head
    std::uint64_t window_at_ = 0;
    std::optional<std::error_code> error_;
};

}  // namespace norvik::pdftools
