#pragma once
// What the program and its PDF helper say to each other: one request, one reply,
// each a short binary message. The helper reads PDFs with Poppler; the program
// never trusts a reply further than its decoder has checked it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/ocr_image.h"

namespace norvik::extract {

enum class PdfRequestKind : std::uint8_t {
    text = 1,    // read the text of the document sent along (max_chars, max_pages)
    open = 2,    // open the document sent along for rendering
    render = 3,  // render a page of the open document (page)
    close = 4,   // drop the open document; no reply
};

struct PdfRequest {
    PdfRequestKind kind = PdfRequestKind::close;
    std::uint64_t max_chars = 0;
    std::uint32_t max_pages = 0;
    std::uint32_t page = 0;

    bool operator==(const PdfRequest&) const = default;
};

enum class PdfOutcome : std::uint8_t {
    ok = 0,
    password = 1,    // the document needs a password
    unreadable = 2,  // not a PDF Poppler can read
    no_page = 3,     // the page cannot be had
    failed = 4,      // the rendering failed (text in the reply)
    bad_image = 5,   // the rendering gave a bitmap of no use (its shape in the reply)
};

// Pages joined by one LF, at most max_chars characters.
struct PdfTextReply {
    PdfOutcome outcome = PdfOutcome::ok;
    std::uint32_t pages = 0;
    std::string text;

    bool operator==(const PdfTextReply&) const = default;
};

struct PdfOpenReply {
    PdfOutcome outcome = PdfOutcome::ok;
    std::uint32_t page_count = 0;

    bool operator==(const PdfOpenReply&) const = default;
};

struct PdfRenderReply {
    PdfOutcome outcome = PdfOutcome::ok;
    std::string failure;  // when failed or bad_image
    OcrImage image;       // when ok: RGBA, valid

    bool operator==(const PdfRenderReply& o) const {
        return outcome == o.outcome && failure == o.failure && image.width == o.image.width &&
               image.height == o.image.height && image.dpi == o.image.dpi && image.pixels == o.image.pixels;
    }
};

// The memory the helper may take. No document a person reads needs near this
// much (Poppler holds one page at a time, a rendered page is at most 2600 ×
// 2600 pixels); a damaged file that would grow past it (gigabytes have been
// seen) ends the helper instead of pushing the system into swap.
inline constexpr std::uint64_t kPdfHelperMemory = std::uint64_t{1536} << 20;

// The longest request and reply; a render of 2600 × 2600 pixels fits the reply.
inline constexpr std::size_t kPdfRequestLimit = 64;
inline constexpr std::size_t kPdfReplyLimit = 64u << 20;

std::string encode_pdf_request(const PdfRequest& request);
std::string encode_pdf_reply(const PdfTextReply& reply);
std::string encode_pdf_reply(const PdfOpenReply& reply);
std::string encode_pdf_reply(const PdfRenderReply& reply);

// None for anything malformed: a wrong kind or outcome, a short or long message,
// text that is not UTF-8, an image whose pixels do not match its size.
std::optional<PdfRequest> decode_pdf_request(std::string_view bytes);
std::optional<PdfTextReply> decode_pdf_text_reply(std::string_view bytes);
std::optional<PdfOpenReply> decode_pdf_open_reply(std::string_view bytes);
std::optional<PdfRenderReply> decode_pdf_render_reply(std::string_view bytes);

// The pixel size a PDF page of the given points is rendered at for the OCR:
// 200 dpi, at most 2600 pixels a side.
struct RenderSize {
    std::uint32_t width;
    std::uint32_t height;
    double dpi;
};
RenderSize page_render_size(double width_pt, double height_pt);

}  // namespace norvik::extract
