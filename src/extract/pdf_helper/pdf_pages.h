#pragma once
// The work of the PDF helper, with Poppler: the text layer of a document, and
// its pages rendered for the OCR. Runs only in the helper process.
#include <cstdint>
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>

#include "extract/pdf_protocol.h"
#include "platform/regular_file.h"

namespace norvik::extract {

// Pages 1 to max_pages, joined by one LF (an empty page adds one only after some
// text), stopping once max_chars characters are collected; the page that reaches
// the limit still counts. The text is cut to max_chars characters.
PdfTextReply read_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars, std::uint32_t max_pages);

// One document open for rendering, page after page.
class PdfPageRenderer {
public:
    PdfPageRenderer();
    PdfOpenReply open(platform::RegularFile file);
    // The page at 200 dpi (at most 2600 pixels a side) as RGBA; no_page past the last one.
    PdfRenderReply render(std::uint32_t index);
    void close();

private:
    platform::RegularFile file_;
    std::unique_ptr<poppler::document> doc_;
    poppler::page_renderer renderer_;
};

}  // namespace norvik::extract
