/*
 * Turns the requests and replies exchanged with the PDF helper into byte strings and back, and
 * works out the pixel size of a page to render. Each message starts with one byte, the request
 * kind or the outcome, and that byte decides which fields follow. An encoder appends the fields
 * through Writer, and its decoder takes them off the front through Reader in the same order, so
 * the two must change together. A decoder gives nothing unless the fields are whole, pass its
 * checks and use up the message exactly.
 */
#include "extract/pdf_protocol.h"

#include <algorithm>
#include <cmath>

#include "core/text_util.h"

namespace norvik::extract {
namespace {

constexpr float kPointsToPixels = 200.0f / 72.0f;  // 200 dpi
constexpr float kMaxRenderSide = 2600.0f;

// Numbers little-endian, texts and pixels as their length (8 bytes) then their bytes.
class Writer {
public:
    Writer& u8(std::uint8_t v) {
        out_ += static_cast<char>(v);
        return *this;
    }
    Writer& u32(std::uint32_t v) { return number(v, 4); }
    Writer& u64(std::uint64_t v) { return number(v, 8); }
    Writer& bytes(std::string_view v) {
        u64(v.size());
        out_.append(v);
        return *this;
    }
    std::string take() { return std::move(out_); }

private:
    // Lowest byte first, whatever the byte order of the machine: 0x01020304 in 4 bytes goes out as
    // 04 03 02 01.
    Writer& number(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string out_;
};

// Takes fields off the front of a message it does not own; views from bytes() point into that same
// message and live only as long as it does. A field that does not fit gives none, and the decoder
// then drops the whole message.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    std::optional<std::uint8_t> u8() {
        const auto v = number(1);
        if (!v) return std::nullopt;
        return static_cast<std::uint8_t>(*v);
    }
    std::optional<std::uint32_t> u32() {
        const auto v = number(4);
        if (!v) return std::nullopt;
        return static_cast<std::uint32_t>(*v);
    }
    std::optional<std::uint64_t> u64() { return number(8); }
    std::optional<std::string_view> bytes() {
        const auto size = u64();
        // The length is compared in 64 bits before the narrowing below, so a huge one is refused
        // rather than cut down to a size that happens to fit.
        if (!size || *size > in_.size()) return std::nullopt;
        const std::string_view v = in_.substr(0, static_cast<std::size_t>(*size));
        in_.remove_prefix(v.size());
        return v;
    }
    bool at_end() const { return in_.empty(); }

private:
    std::optional<std::uint64_t> number(std::size_t size) {
        if (in_.size() < size) return std::nullopt;
        std::uint64_t v = 0;
        // The step through unsigned char matters where char is signed: a byte 0xFF would otherwise
        // widen to all ones and overwrite the higher bytes of the number.
        for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[i])) << (8 * i);
        in_.remove_prefix(size);
        return v;
    }
    std::string_view in_;
};

// Relies on the outcomes running from 0 without gaps up to bad_image. An outcome added after
// bad_image is refused here until this bound moves.
std::optional<PdfOutcome> outcome_of(std::optional<std::uint8_t> v) {
    if (!v || *v > static_cast<std::uint8_t>(PdfOutcome::bad_image)) return std::nullopt;
    return static_cast<PdfOutcome>(*v);
}

// Never less than one pixel, so a very narrow page still has a width and a height.
std::uint32_t round_pixels(float value) { return static_cast<std::uint32_t>(std::max(1.0f, std::round(value))); }

}  // namespace

std::string encode_pdf_request(const PdfRequest& request) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(request.kind));
    switch (request.kind) {
    // 13 bytes with the kind (1 + 8 + 4), the longest of the requests and well under
    // kPdfRequestLimit.
    case PdfRequestKind::text: w.u64(request.max_chars).u32(request.max_pages); break;
    case PdfRequestKind::render: w.u32(request.page); break;
    case PdfRequestKind::open:
    case PdfRequestKind::close: break;
    }
    return w.take();
}

std::optional<PdfRequest> decode_pdf_request(std::string_view bytes) {
    Reader r(bytes);
    const auto kind = r.u8();
    if (!kind) return std::nullopt;
    PdfRequest request;
    // Switches on the raw byte, so an unknown kind falls to the default without first becoming a
    // PdfRequestKind.
    switch (*kind) {
    case static_cast<std::uint8_t>(PdfRequestKind::text): {
        request.kind = PdfRequestKind::text;
        const auto max_chars = r.u64();
        const auto max_pages = r.u32();
        if (!max_chars || !max_pages) return std::nullopt;
        request.max_chars = *max_chars;
        request.max_pages = *max_pages;
        break;
    }
    case static_cast<std::uint8_t>(PdfRequestKind::render): {
        request.kind = PdfRequestKind::render;
        const auto page = r.u32();
        if (!page) return std::nullopt;
        request.page = *page;
        break;
    }
    case static_cast<std::uint8_t>(PdfRequestKind::open): request.kind = PdfRequestKind::open; break;
    case static_cast<std::uint8_t>(PdfRequestKind::close): request.kind = PdfRequestKind::close; break;
    default: return std::nullopt;
    }
    // Left-over bytes mean that the two sides disagree on the layout, so the fields read so far
    // are not used either.
    if (!r.at_end()) return std::nullopt;
    return request;
}

std::string encode_pdf_reply(const PdfTextReply& reply) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(reply.outcome));
    // Any other outcome travels as its single byte; pages and text set beside it are not sent.
    if (reply.outcome == PdfOutcome::ok) w.u32(reply.pages).bytes(reply.text);
    return w.take();
}

std::optional<PdfTextReply> decode_pdf_text_reply(std::string_view bytes) {
    Reader r(bytes);
    const auto outcome = outcome_of(r.u8());
    // Only ok, password and unreadable make sense for a text reply. The comparison depends on the
    // order of the enum, where these three come first.
    if (!outcome || *outcome > PdfOutcome::unreadable) return std::nullopt;
    PdfTextReply reply{*outcome, 0, {}};
    if (*outcome == PdfOutcome::ok) {
        const auto pages = r.u32();
        const auto text = r.bytes();
        if (!pages || !text || !is_valid_utf8(*text)) return std::nullopt;
        reply.pages = *pages;
        reply.text = std::string(*text);
    }
    if (!r.at_end()) return std::nullopt;
    return reply;
}

std::string encode_pdf_reply(const PdfOpenReply& reply) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(reply.outcome));
    if (reply.outcome == PdfOutcome::ok) w.u32(reply.page_count);
    return w.take();
}

std::optional<PdfOpenReply> decode_pdf_open_reply(std::string_view bytes) {
    Reader r(bytes);
    const auto outcome = outcome_of(r.u8());
    if (!outcome || *outcome > PdfOutcome::unreadable) return std::nullopt;
    PdfOpenReply reply{*outcome, 0};
    if (*outcome == PdfOutcome::ok) {
        const auto count = r.u32();
        if (!count) return std::nullopt;
        reply.page_count = *count;
    }
    if (!r.at_end()) return std::nullopt;
    return reply;
}

std::string encode_pdf_reply(const PdfRenderReply& reply) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(reply.outcome));
    // These two outcomes carry a text saying what went wrong; no_page goes out as its byte alone.
    if (reply.outcome == PdfOutcome::failed || reply.outcome == PdfOutcome::bad_image) w.bytes(reply.failure);
    if (reply.outcome == PdfOutcome::ok) {
        const std::string_view pixels(reinterpret_cast<const char*>(reply.image.pixels.data()), reply.image.pixels.size());
        w.u32(reply.image.width).u32(reply.image.height).u32(reply.image.dpi).bytes(pixels);
    }
    return w.take();
}

std::optional<PdfRenderReply> decode_pdf_render_reply(std::string_view bytes) {
    Reader r(bytes);
    const auto outcome = outcome_of(r.u8());
    // A rendering works on a document already opened, so the two outcomes that belong to opening
    // are refused in its reply.
    if (!outcome || *outcome == PdfOutcome::password || *outcome == PdfOutcome::unreadable) return std::nullopt;
    PdfRenderReply reply;
    reply.outcome = *outcome;
    if (*outcome == PdfOutcome::failed || *outcome == PdfOutcome::bad_image) {
        const auto failure = r.bytes();
        if (!failure || !is_valid_utf8(*failure)) return std::nullopt;
        reply.failure = std::string(*failure);
    }
    if (*outcome == PdfOutcome::ok) {
        const auto width = r.u32();
        const auto height = r.u32();
        const auto dpi = r.u32();
        const auto pixels = r.bytes();
        if (!width || !height || !dpi || !pixels) return std::nullopt;
        reply.image.width = *width;
        reply.image.height = *height;
        reply.image.dpi = *dpi;
        // Copied out, because the view points into the message, which the reply may outlive.
        reply.image.pixels.assign(pixels->begin(), pixels->end());
        // Width, height and pixel count arrive as separate fields that can contradict each other;
        // an image that is not valid goes no further.
        if (!reply.image.valid()) return std::nullopt;
    }
    if (!r.at_end()) return std::nullopt;
    return reply;
}

RenderSize page_render_size(double width_pt, double height_pt) {
    // Sides under one point count as one point. The order of the arguments also turns a NaN into
    // 1, since std::max keeps its first argument when the comparison is false.
    const float w = std::max(1.0f, static_cast<float>(width_pt)) * kPointsToPixels;
    const float h = std::max(1.0f, static_cast<float>(height_pt)) * kPointsToPixels;
    // Both sides shrink by one factor, which keeps the page's proportions, and small pages are
    // never enlarged. A page of 720 × 1440 points gives 2000 × 4000 pixels, so the scale is 0.65
    // and the result 1300 × 2600.
    const float scale = std::min(1.0f, kMaxRenderSide / std::max(w, h));
    // The dpi is the one really used after shrinking, 130 in the example above (200 × 0.65), not
    // the nominal 200.
    return {round_pixels(w * scale), round_pixels(h * scale), static_cast<double>(kPointsToPixels * scale) * 72.0};
}

}  // namespace norvik::extract
