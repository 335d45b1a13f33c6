/*
 * Reads a PNG's size, or decodes it onto a white background into a zlib-compressed block of 8-bit
 * gray or RGB samples. libpng pulls bytes through a callback that reads the file by offset, and
 * reports errors by jumping back to a `setjmp` point in the calling function. Each row is decoded,
 * flattened and handed to the deflater in turn; interlaced pictures are first decoded whole.
 * Whatever owns memory must therefore exist before the `setjmp`.
 */
#include "pdftools/png_picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace norvik::pdftools {
namespace {

// What the libpng callbacks reach. Plain data only: libpng leaves a failed
// read with a long jump, which must not skip any destructor.
struct ReadState {
    const platform::RegularFile* file = nullptr;
    // Each decoder keeps its own position, starting at 0, so reading doesn't depend on any
    // position held by the file.
    std::uint64_t offset = 0;
    char message[256] = {};
};

// libpng requires that an error handler doesn't return. The text is copied first, cut to 255
// characters, into a plain array that is still there after the jump.
void on_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text ? text : "errore del decodificatore");
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, size_t n) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    const auto got = state->file->read_at(state->offset, reinterpret_cast<char*>(data), n);
    // `png_error` doesn't return, so `*got` is read only after a successful read. libpng expects
    // exactly `n` bytes, which makes a short read an error as well.
    if (!got) png_error(png, "lettura del file non riuscita");
    if (*got != n) png_error(png, "il file finisce prima del previsto");
    state->offset += n;
}

// One decoder with its memory limit; freed with the object.
class Decoder {
public:
    // libpng keeps the address of `state_`, so a decoder must stay where it was built; copying is
    // disabled. A failed creation leaves a null pointer, which `ready()` reports and callers must
    // check before using `png()`.
    Decoder(const platform::RegularFile& file, std::uint64_t memory) {
        state_.file = &file;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, on_error, on_warning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) return;
        png_set_read_fn(png_, &state_, read_bytes);
        // Lifts libpng's default limit on each side; `decode_png_over_white` limits the total
        // number of pixels instead.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        // This caps the memory for a single chunk, not the decoder's total use.
        png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(memory));
    }
    ~Decoder() { png_destroy_read_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr, nullptr); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ready() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    std::string message() const { return state_.message; }

private:
    ReadState state_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Deflates the samples as they come, into one growing string.
class Deflater {
public:
    Deflater() { ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ok() const { return ok_; }
    // Compresses one piece and returns once all of it is consumed. `last` must be true for the
    // final piece only, since it closes the stream.
    bool add(const std::uint8_t* data, std::size_t size, bool last) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            // Every round starts with at least 64 KiB free. The string grows by half its size or
            // 64 KiB, whichever is more: 0, 65,536, then 131,072. Growing may move it, so
            // `next_out` is set again each time.
            if (out_.size() - used_ < 65536) out_.resize(out_.size() + std::max<std::size_t>(out_.size() / 2, 65536));
            z_.next_out = reinterpret_cast<Bytef*>(out_.data() + used_);
            z_.avail_out = static_cast<uInt>(out_.size() - used_);
            const int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            used_ = out_.size() - z_.avail_out;
            if (rc == Z_STREAM_END) return true;
            // `Z_BUF_ERROR` only means that no progress was possible this round, so it doesn't
            // count as a failure.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            // Space left over with no input remaining shows that deflate has nothing more to hand
            // out for now.
            if (z_.avail_in == 0 && z_.avail_out != 0) return true;
        }
    }
    std::string take() {
        // Cuts off the spare room beyond the compressed bytes.
        out_.resize(used_);
        return std::move(out_);
    }

private:
    z_stream z_{};
    bool ok_ = false;
    std::string out_;
    std::size_t used_ = 0;
};

// Lays one decoded row over white into 1 (gray) or 3 (colour) samples per pixel.
void flatten_row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, int channels) {
    const auto over_white = [](unsigned c, unsigned a) {
        // Alpha 255 keeps the sample and 0 gives white; sample 100 at alpha 128 gives (12800 +
        // 32385) / 255 = 177, rounded down.
        return static_cast<std::uint8_t>((c * a + (255 - a) * 255) / 255);
    };
    switch (channels) {
        case 1: std::memcpy(out, in, width); break;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x) out[x] = over_white(in[2 * x], in[2 * x + 1]);
            break;
        case 3: std::memcpy(out, in, std::size_t{width} * 3); break;
        // Four channels, colour with alpha; the caller has already refused counts outside 1 to 4.
        default:
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = in + std::size_t{x} * 4;
                out[3 * x] = over_white(p[0], p[3]);
                out[3 * x + 1] = over_white(p[1], p[3]);
                out[3 * x + 2] = over_white(p[2], p[3]);
            }
    }
}

}  // namespace

std::expected<PngSize, std::string> read_png_size(const platform::RegularFile& file) {
    Decoder d(file, kPngHeaderMemory);
    if (!d.ready()) return std::unexpected(std::string("decodificatore PNG non disponibile"));
    PngSize size;
    // `setjmp` returns 0 when first passed; a libpng error returns here a second time with 1,
    // after `on_error` has stored the message.
    if (setjmp(png_jmpbuf(d.png()))) return std::unexpected(d.message());
    // Reads only the chunks before the image data, so no pixels are decoded to learn the size.
    png_read_info(d.png(), d.info());
    size.width = png_get_image_width(d.png(), d.info());
    size.height = png_get_image_height(d.png(), d.info());
    return size;
}

// A `PngFailure` starting with true means the picture is over a limit and carries no message;
// false comes with an explanation.
std::expected<FlatePicture, PngFailure> decode_png_over_white(const platform::RegularFile& file) {
    Decoder d(file, kPngDecodeMemory);
    if (!d.ready()) return std::unexpected(PngFailure{false, "decodificatore PNG non disponibile"});
    Deflater deflater;
    if (!deflater.ok()) return std::unexpected(PngFailure{false, "compressione non disponibile"});
    FlatePicture picture;
    std::vector<std::uint8_t> frame;  // the whole frame, for interlaced pictures only
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> flat;
    // From here to the end no object with a destructor is made: a decoder
    // failure jumps back to this point.
    if (setjmp(png_jmpbuf(d.png()))) return std::unexpected(PngFailure{false, d.message()});
    png_structp png = d.png();
    png_infop info = d.info();
    png_read_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    // Checked before any row memory is allocated. The product is taken in 64 bits because two
    // 32-bit sides can overflow 32.
    if (std::uint64_t{width} * height > kMostPicturePixels) return std::unexpected(PngFailure{true, {}});
    // Palettes become RGB, small gray samples become 8 bits and transparency becomes an alpha
    // channel; with 16-bit samples reduced next, `flatten_row` only has to handle whole bytes.
    png_set_expand(png);
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    // Has to follow the transformations: channels and row bytes read after it describe the
    // converted rows, not the stored ones.
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::uint64_t row_bytes = png_get_rowbytes(png, info);
    if (channels < 1 || channels > 4 || row_bytes < std::uint64_t{width} * channels) {
        return std::unexpected(PngFailure{false, "formato dei pixel inatteso"});
    }
    const std::uint64_t frame_bytes = row_bytes * height;
    // Dividing back detects a product that overflowed. The memory limit applies only to interlaced
    // pictures, as the others keep a single row.
    if (frame_bytes / row_bytes != height || (passes > 1 && frame_bytes > kPngDecodeMemory)) {
        return std::unexpected(PngFailure{true, {}});
    }
    picture.width = width;
    picture.height = height;
    picture.gray = channels <= 2;
    const std::size_t out_per_pixel = picture.gray ? 1 : 3;
    flat.resize(std::size_t{width} * out_per_pixel);
    if (passes > 1) {
        frame.resize(static_cast<std::size_t>(frame_bytes));
        // Each pass fills in more pixels of the same rows, so the frame must persist between
        // passes and no row is complete before the last one.
        for (int pass = 0; pass < passes; ++pass) {
            for (std::uint32_t y = 0; y < height; ++y) {
                png_read_row(png, frame.data() + static_cast<std::size_t>(row_bytes) * y, nullptr);
            }
        }
    } else {
        row.resize(static_cast<std::size_t>(row_bytes));
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in;
        if (passes > 1) {
            in = frame.data() + static_cast<std::size_t>(row_bytes) * y;
        } else {
            png_read_row(png, row.data(), nullptr);
            in = row.data();
        }
        flatten_row(in, flat.data(), width, channels);
        // The flag is true on the bottom row only, which finishes the compressed stream.
        if (!deflater.add(flat.data(), flat.size(), y + 1 == height)) {
            return std::unexpected(PngFailure{false, "compressione non riuscita"});
        }
    }
    // With no rows the loop never closes the stream, so an empty final piece does it.
    if (height == 0 && !deflater.add(nullptr, 0, true)) return std::unexpected(PngFailure{false, "compressione non riuscita"});
    picture.deflated = deflater.take();
    return picture;
}

}  // namespace norvik::pdftools
