// The JPEG marker scan: size, Exif orientation and colour layout without
// decoding, from bytes in memory and from files with long blocks up front.
#include <gtest/gtest.h>

#include "pdftools/jpeg_scan.h"
#include "platform/regular_file.h"
#include "support/temp_dir.h"

namespace norvik::pdftools {
namespace {

using Bytes = std::string;

// Assembles small JPEG streams from byte strings and checks what the marker scan reports for them.
// The integer helpers feed segment, which frames a payload, and frame and exif build on segment;
// tests join the pieces between the start marker and a short scan. The first two tests scan bytes
// in memory through jpeg_orientation. The last one writes long streams to disk and goes through
// JpegFileBytes and scan_jpeg, so that the frame lies beyond what is loaded first.
Bytes be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
Bytes le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
Bytes be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }
Bytes le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The length field counts its own two bytes but not the marker, so a payload of 6 bytes is written
// with length 8. It holds 16 bits: a payload above 65533 bytes would wrap and give a wrong length.
Bytes segment(unsigned marker, const Bytes& payload) {
    return Bytes("\xFF") + static_cast<char>(marker) + be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}

// Height goes before width, as the format wants, although the parameters come the other way round.
// Each component adds three bytes, so three components make a payload of 6 + 9 = 15 bytes. The
// explicit length 3 keeps the final zero byte, which a plain literal would lose.
Bytes frame(unsigned width, unsigned height, unsigned components = 3, unsigned marker = 0xC0) {
    Bytes p = Bytes("\x08") + be16(height) + be16(width) + static_cast<char>(components);
    for (unsigned i = 0; i < components; ++i) p += Bytes("\x01\x11\x00", 3);
    return segment(marker, p);
}

// An Exif block whose first directory holds the orientation tag.
Bytes exif(unsigned orientation, bool little = true) {
    // Offsets count from the start of this TIFF block: 8 places the directory straight after the
    // header. It has one entry, tag 0x0112 of type 3 (a 16-bit number), count 1. The value fills
    // only the first half of its four-byte field, hence the 16-bit zero after it; the last 32-bit
    // zero says that no other directory follows.
    Bytes tiff;
    if (little) {
        tiff = Bytes("II") + le16(42) + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1) + le16(orientation) +
               le16(0) + le32(0);
    } else {
        tiff = Bytes("MM") + be16(42) + be32(8) + be16(1) + be16(0x0112) + be16(3) + be32(1) + be16(orientation) +
               be16(0) + be32(0);
    }
    return segment(0xE1, Bytes("Exif\0\0", 6) + tiff);
}

const Bytes kSoi("\xFF\xD8", 2);
// A scan header, two bytes of picture data and the end marker. The explicit lengths keep the zero
// bytes inside the literal.
const Bytes kScan = segment(0xDA, Bytes("\x01\x01\x00\x00\x3F\x00", 6)) + Bytes("\x12\x34\xFF\xD9", 4);

// The scan gets a view of the string's own bytes, so b has to live until the call returns.
std::optional<JpegFrame> scan(const Bytes& b) {
    return jpeg_orientation({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
}

TEST(JpegScanTest, FindsSizeOrientationAndColourLayoutBeforeTheScan) {
    struct Case {
        const char* what;
        Bytes bytes;
        JpegFrame frame;
    };
    // Orientation 1 is expected wherever no usable Exif block precedes the frame. The restart
    // marker FF D0 carries no length, so the scan must step over two bytes only. In the last case
    // the five payload bytes end after the width: height 2 and width 3 are known, and the
    // component count stays 0.
    const Case cases[] = {
        {"plain", kSoi + frame(400, 300) + kScan, {400, 300, 1, 3, 8, false}},
        {"gray", kSoi + frame(16, 9, 1) + kScan, {16, 9, 1, 1, 8, false}},
        {"progressive", kSoi + frame(640, 480, 3, 0xC2) + kScan, {640, 480, 1, 3, 8, false}},
        {"exif little-endian 6", kSoi + exif(6) + frame(4000, 3000) + kScan, {4000, 3000, 6, 3, 8, false}},
        {"exif big-endian 8", kSoi + exif(8, false) + frame(10, 20) + kScan, {10, 20, 8, 3, 8, false}},
        {"the last exif wins", kSoi + exif(3) + exif(5) + frame(10, 20) + kScan, {10, 20, 5, 3, 8, false}},
        {"exif after the frame does not count", kSoi + frame(10, 20) + exif(6) + kScan, {10, 20, 1, 3, 8, false}},
        {"tables, fill bytes and restart markers", kSoi + segment(0xC4, "xx") + "\xFF\xFF" + segment(0xDB, "q") +
                                                       "\xFF\xD0" + frame(7, 5) + kScan,
         {7, 5, 1, 3, 8, false}},
        {"adobe cmyk", kSoi + segment(0xEE, Bytes("Adobe\0d\0\0\0\0\x02", 12)) + frame(8, 8, 4) + kScan,
         {8, 8, 1, 4, 8, true}},
        {"exif with an unknown byte order", kSoi + segment(0xE1, Bytes("Exif\0\0XX\0*\0\0\0\x08", 14)) +
                                                frame(3, 3) + kScan,
         {3, 3, 1, 3, 8, false}},
        {"exif directory past its block", kSoi + segment(0xE1, Bytes("Exif\0\0II*\0", 10) + le32(9999)) +
                                              frame(3, 3) + kScan,
         {3, 3, 1, 3, 8, false}},
        {"frame header too short to tell the colours", kSoi + segment(0xC0, Bytes("\x08\x00\x02\x00\x03", 5)) + kScan,
         {3, 2, 1, 0, 8, false}},
    };
    for (const auto& c : cases) {
        const auto got = scan(c.bytes);
        // Stops here on an empty result, since the next line dereferences it.
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(*got, c.frame) << c.what;
    }
}

TEST(JpegScanTest, AnythingElseIsNotAJpegItCanRead) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each stream breaks one rule. "Segment past the end" declares 0x1000 = 4096 bytes with 100
    // present; "length below two" declares 1, less than the length field itself takes. The short
    // frame header has four payload bytes, one fewer than the shortest one accepted above, so its
    // width is cut in half. Markers CC and C8 lie among the frame markers' numbers but start no
    // frame.
    const Case cases[] = {
        {"too short", Bytes("\xFF\xD8\xFF\xC0\x00", 5)},
        {"a PNG", Bytes("\x89PNG\r\n\x1A\n", 8) + Bytes(64, '\0')},
        {"scan before any frame", kSoi + kScan + frame(10, 10)},
        {"end of image first", kSoi + Bytes("\xFF\xD9\x00\x00\x00\x00", 6)},
        {"segment past the end", kSoi + Bytes("\xFF\xE1\x10\x00", 4) + Bytes(100, 'x')},
        {"length below two", kSoi + Bytes("\xFF\xE0\x00\x01", 4) + frame(1, 1)},
        {"no marker byte", kSoi + Bytes("\x00\xC0", 2) + frame(1, 1)},
        {"frame header too short", kSoi + segment(0xC0, Bytes("\x08\x00\x02\x00", 4)) + kScan},
        {"nothing after a segment", kSoi + segment(0xE0, "JFIF")},
        {"arithmetic tables are not a frame", kSoi + segment(0xCC, "ab") + segment(0xC8, "cd")},
    };
    for (const auto& c : cases) EXPECT_FALSE(scan(c.bytes)) << c.what;
}

// The scan of a file as the merge reads it: the head first, then on demand.
std::optional<JpegFrame> scan_file(const std::filesystem::path& path) {
    auto file = platform::open_regular_file(path);
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return std::nullopt;
    }
    JpegFileBytes source(*file);
    // The head is loaded before the scan starts, and a true result here counts as a failure.
    EXPECT_FALSE(source.load_head());
    auto got = scan_jpeg(source);
    // Checked after the scan, so that an empty result means an unreadable picture and not a failed
    // read.
    EXPECT_FALSE(source.read_error());
    return got;
}

// A camera's long Exif and colour-profile blocks can push the frame header
// far from the start: the scan reads on through the file instead of giving up.
TEST(JpegScanTest, AFrameHeaderBehindTheFirst256KiBIsFoundInTheFile) {
    test::TempDir dir;
    Bytes bytes = kSoi + exif(6);
    while (bytes.size() < 300 * 1024) bytes += segment(0xE2, Bytes(65000, 'p'));
    // The start marker and Exif take 38 bytes and five blocks of 65004 bytes follow, so the frame
    // begins at offset 325058, past the 262144 bytes of 256 KiB. The Exif orientation from the
    // start of the file must still be remembered there.
    bytes += frame(1200, 800) + kScan;
    const auto path = dir / "lunga.jpg";
    test::write_file(path, bytes);
    const auto got = scan_file(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 1200u);
    EXPECT_EQ(got->height, 800u);
    EXPECT_EQ(got->orientation, 6);
    // Cut inside the last block: the segment runs past the end of the file.
    test::write_file(path, bytes.substr(0, 280 * 1024));
    // The fifth block starts at offset 260054 and declares 65002 bytes, but the file now ends at
    // 286720.
    EXPECT_FALSE(scan_file(path));
    // Fill bytes and small blocks beyond the head, across the stretches the
    // file is read in, lead to the frame as well.
    Bytes padded = kSoi;
    while (padded.size() < 250 * 1024) padded += segment(0xE2, Bytes(9000, 'p'));
    // The blocks end at offset 261118, so the run of fill bytes begins just inside the first 256
    // KiB and crosses its end. With the 3000 blocks of 44 bytes after it, the frame lies at offset
    // 593118.
    padded += Bytes(200000, '\xff');
    for (int i = 0; i < 3000; ++i) padded += segment(0xE3, Bytes(40, 'q'));
    padded += frame(640, 480) + kScan;
    test::write_file(path, padded);
    const auto found = scan_file(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->width, 640u);
    EXPECT_EQ(found->height, 480u);
}

}  // namespace
}  // namespace norvik::pdftools
