/*
 * Checks the byte messages exchanged with the PDF helper: requests, and the replies to text, open
 * and render. Well-formed messages are encoded, decoded and compared with the original, and the
 * largest ones are held against the size limits. Damaged messages are mostly made by encoding a
 * good one and then cutting, extending or altering its bytes, and the decoder must return nothing
 * usable for them.
 */
#include <gtest/gtest.h>

#include "extract/pdf_protocol.h"

namespace norvik::extract {
namespace {

// The bytes run 0, 7, 14 and so on, wrapping at 256, so shifted or swapped pixels would break the
// equality check. A 3×2 picture has 24 bytes, the last being 161.
OcrImage image(std::uint32_t w, std::uint32_t h) {
    OcrImage out;
    out.width = w;
    out.height = h;
    out.dpi = 200;
    for (std::uint32_t i = 0; i < w * h * 4; ++i) out.pixels.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

TEST(PdfProtocol, EveryMessageComesBackAsItWent) {
    for (const PdfRequest& request : {PdfRequest{PdfRequestKind::text, 6000, 2, 0}, PdfRequest{PdfRequestKind::open},
                                      PdfRequest{PdfRequestKind::render, 0, 0, 7}, PdfRequest{PdfRequestKind::close}}) {
        const std::string bytes = encode_pdf_request(request);
        EXPECT_LE(bytes.size(), kPdfRequestLimit);
        EXPECT_EQ(decode_pdf_request(bytes), request);
    }
    for (const PdfTextReply& reply : {PdfTextReply{PdfOutcome::ok, 2, "Fattura\n\xC3\xA8"}, PdfTextReply{PdfOutcome::ok, 0, ""},
                                      PdfTextReply{PdfOutcome::password, 0, ""}, PdfTextReply{PdfOutcome::unreadable, 0, ""}}) {
        EXPECT_EQ(decode_pdf_text_reply(encode_pdf_reply(reply)), reply);
    }
    for (const PdfOpenReply& reply : {PdfOpenReply{PdfOutcome::ok, 5}, PdfOpenReply{PdfOutcome::password, 0}}) {
        EXPECT_EQ(decode_pdf_open_reply(encode_pdf_reply(reply)), reply);
    }
    for (const PdfRenderReply& reply :
         {PdfRenderReply{PdfOutcome::ok, "", image(3, 2)}, PdfRenderReply{PdfOutcome::no_page, "", {}},
          PdfRenderReply{PdfOutcome::failed, "render non riuscito: immagine vuota", {}},
          PdfRenderReply{PdfOutcome::bad_image, "0×0 con 0 byte", {}}}) {
        EXPECT_EQ(decode_pdf_render_reply(encode_pdf_reply(reply)), reply);
    }
    // The largest page the OCR renders fits a reply.
    EXPECT_LE(encode_pdf_reply(PdfRenderReply{PdfOutcome::ok, "", image(2600, 2600)}).size(), kPdfReplyLimit);
}

// Replies come from a process that has just read an untrusted document: nothing
// malformed gets through.
TEST(PdfProtocol, MalformedMessagesAreRefused) {
    // The cases below cut and patch this reply by position: five bytes come before the eight-byte
    // text length, and the three bytes of "abc" end it.
    const std::string text_ok = encode_pdf_reply(PdfTextReply{PdfOutcome::ok, 1, "abc"});
    std::string bad_pixels = encode_pdf_reply(PdfRenderReply{PdfOutcome::ok, "", image(2, 2)});
    bad_pixels[1] = 3;  // the width no longer matches the pixels
    struct Case {
        const char* what;
        std::string bytes;
    };
    // All of these go to the text decoder. The length case keeps the first five bytes and then
    // claims far more text than could follow. In the last case \xE8 opens a multi-byte UTF-8
    // sequence that is never completed.
    const Case replies[] = {
        {"empty", ""},
        {"unknown outcome", std::string(1, '\x09')},
        {"an outcome that does not belong", encode_pdf_reply(PdfRenderReply{PdfOutcome::no_page, "", {}})},
        {"cut short", text_ok.substr(0, text_ok.size() - 1)},
        {"with bytes after it", text_ok + "x"},
        {"a length past the end", text_ok.substr(0, 5) + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)},
        {"text that is not UTF-8", encode_pdf_reply(PdfTextReply{PdfOutcome::ok, 1, "caff\xE8"})},
    };
    for (const auto& c : replies) EXPECT_FALSE(decode_pdf_text_reply(c.bytes)) << c.what;
    // The header now says 3×2, which needs 24 bytes, while the 16 bytes of a 2×2 picture follow.
    EXPECT_FALSE(decode_pdf_render_reply(bad_pixels));
    // Zero pixels do match a 0×0 size, yet an ok outcome must carry a real picture.
    EXPECT_FALSE(decode_pdf_render_reply(encode_pdf_reply(PdfRenderReply{PdfOutcome::ok, "", image(0, 0)})));
    EXPECT_FALSE(decode_pdf_render_reply(encode_pdf_reply(PdfRenderReply{PdfOutcome::failed, "\xFF", {}})));
    EXPECT_FALSE(decode_pdf_open_reply(encode_pdf_reply(PdfOpenReply{PdfOutcome::ok, 1}) + "x"));
    EXPECT_FALSE(decode_pdf_request(""));
    EXPECT_FALSE(decode_pdf_request(std::string(1, '\x07')));
    // Three bytes are too few for a whole render request, so the decoder must refuse it, not fill
    // in the rest.
    EXPECT_FALSE(decode_pdf_request(encode_pdf_request({PdfRequestKind::render, 0, 0, 1}).substr(0, 3)));
    EXPECT_FALSE(decode_pdf_request(encode_pdf_request({PdfRequestKind::close}) + "x"));
}

}  // namespace
}  // namespace norvik::extract
