/*
 * Reads a PDF's text page by page, or keeps one document open and renders its pages to RGBA
 * pixels. Both ways load the document through open_pdf and turn its failures into the outcome of
 * the reply. Text reading is complete in one call and leaves nothing open. Rendering needs a
 * successful open() first; the document then stays until close() or the next open(), and render()
 * can ask for its pages in any order.
 */
#include "extract/pdf_helper/pdf_pages.h"

#include <cmath>
#include <cstring>

#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page.h>

#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/line_breaks.h"
#include "extract/ocr/ocr_types.h"
#include "extract/pdf_helper/pdf_document.h"

namespace norvik::extract {
namespace {

// Poppler ends a page's text with marks of its own: a line end after every line
// and block, then a form feed. The page's text ends with its last character, so
// that pages join by exactly one LF and the marks never count as characters.
std::string page_text(const poppler::page& page) {
    const poppler::byte_array utf8 = page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    // Text that is not valid UTF-8 is dropped whole; the page then counts as an empty one in
    // read_pdf_text.
    if (!is_valid_utf8(text)) return {};
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

PdfOutcome open_failure(PdfOpenFailure failure) {
    return failure == PdfOpenFailure::password ? PdfOutcome::password : PdfOutcome::unreadable;
}

// A page's size in points as it is shown: the crop box, turned by the page's rotation.
std::pair<double, double> shown_size(const poppler::page& page) {
    // A crop box of 595×842 points on a page turned to landscape or seascape gives 842×595; upside
    // down changes nothing.
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    const auto orientation = page.orientation();
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) return {box.height(), box.width()};
    return {box.width(), box.height()};
}

PdfRenderReply render_failure(PdfOutcome outcome, std::string text) { return {outcome, std::move(text), {}}; }

// Poppler's 32-bit pixels are 0xAARRGGBB words in native order; the OCR wants RGBA bytes.
PdfRenderReply render_page(const poppler::page& page, const poppler::page_renderer& renderer) {
    const auto [width_pt, height_pt] = shown_size(page);
    const RenderSize size = page_render_size(width_pt, height_pt);
    const poppler::image bitmap = renderer.render_page(&page, size.dpi, size.dpi, 0, 0, static_cast<int>(size.width),
                                                       static_cast<int>(size.height));
    if (!bitmap.is_valid()) return render_failure(PdfOutcome::failed, "render non riuscito: immagine vuota");
    // Both accepted formats take four bytes a pixel, which the stride check and the copy below
    // rely on.
    if (bitmap.format() != poppler::image::format_argb32 && bitmap.format() != poppler::image::format_rgb24) {
        return render_failure(PdfOutcome::failed, "render non riuscito: formato inatteso");
    }
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int stride = bitmap.bytes_per_row();
    // A stride shorter than the pixels of a row would let the copy read past the end of the last
    // row.
    if (w <= 0 || h <= 0 || stride < w * 4) {
        return render_failure(PdfOutcome::bad_image, image_shape_text(static_cast<std::uint64_t>(std::max(w, 0)),
                                                                      static_cast<std::uint64_t>(std::max(h, 0)), 0));
    }
    const bool has_alpha = bitmap.format() == poppler::image::format_argb32;
    PdfRenderReply reply;
    OcrImage& image = reply.image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.dpi = static_cast<std::uint32_t>(std::lround(size.dpi));
    image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    const char* data = bitmap.const_data();
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < h; ++y) {
        // Each row starts from the stride, as rows may carry padding after their last pixel; the
        // output has none.
        const auto* row = reinterpret_cast<const std::uint8_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, row += 4, out += 4) {
            std::uint32_t word;
            // Copied rather than read through a cast pointer, which would break the aliasing and
            // alignment rules. A word 0x80FF4020 gives the bytes FF, 40, 20 and, with alpha, 80.
            std::memcpy(&word, row, 4);
            out[0] = static_cast<std::uint8_t>(word >> 16);
            out[1] = static_cast<std::uint8_t>(word >> 8);
            out[2] = static_cast<std::uint8_t>(word);
            // In rgb24 the top byte carries no alpha, so the pixel is made opaque.
            out[3] = has_alpha ? static_cast<std::uint8_t>(word >> 24) : 255;
        }
    }
    return reply;
}

}  // namespace

PdfTextReply read_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars, std::uint32_t max_pages) {
    auto doc = open_pdf(file);
    if (!doc) return {open_failure(doc.error()), 0, {}};
    PdfTextReply result;
    std::uint64_t chars = 0;
    const int page_count = (*doc)->pages();
    // Compared as signed 64-bit numbers, so a page count of zero or less ends the loop at once.
    for (std::uint32_t index = 0; index < max_pages && static_cast<std::int64_t>(index) < page_count; ++index) {
        std::unique_ptr<poppler::page> page((*doc)->create_page(static_cast<int>(index)));
        // A page that cannot be created ends the reading; the text and count of the pages before
        // it are still returned.
        if (!page) break;
        const std::string text = page_text(*page);
        // Taken before the separator is added, so the joining LF counts as a character. With
        // max_chars 10 and pages of 6 and 5 characters, the count goes from 6 to 12, reading stops
        // with two pages counted, and the text is cut to 10.
        const std::size_t before = result.text.size();
        if (!result.text.empty()) result.text += '\n';
        append_crlf_as_lf(result.text, text);
        chars += utf8_length(std::string_view(result.text).substr(before));
        ++result.pages;
        if (chars >= max_chars) break;
    }
    if (chars > max_chars) result.text = std::string(utf8_prefix(result.text, max_chars));
    return result;
}

PdfPageRenderer::PdfPageRenderer() {
    renderer_.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer_.set_render_hint(poppler::page_renderer::text_antialiasing, true);
}

// The earlier document goes first, even when the new one then fails to open; render() answers
// no_page after such a failure. The file is kept beside the document that was loaded through its
// descriptor's path.
PdfOpenReply PdfPageRenderer::open(platform::RegularFile file) {
    close();
    auto doc = open_pdf(file);
    if (!doc) return {open_failure(doc.error()), 0};
    file_ = std::move(file);
    doc_ = std::move(*doc);
    return {PdfOutcome::ok, static_cast<std::uint32_t>(std::max(doc_->pages(), 0))};
}

PdfRenderReply PdfPageRenderer::render(std::uint32_t index) {
    if (!doc_ || static_cast<std::int64_t>(index) >= doc_->pages()) return render_failure(PdfOutcome::no_page, {});
    std::unique_ptr<poppler::page> page(doc_->create_page(static_cast<int>(index)));
    if (!page) return render_failure(PdfOutcome::no_page, {});
    return render_page(*page, renderer_);
}

void PdfPageRenderer::close() {
    // The document is released before the file it was loaded from.
    doc_.reset();
    file_ = platform::RegularFile();
}

}  // namespace norvik::extract
