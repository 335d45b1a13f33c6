#include "extract/pdf_text.h"

#include <memory>

#include <poppler/cpp/poppler-page.h>

#include "core/log.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/line_breaks.h"
#include "extract/pdf_document.h"

namespace norvik::extract {
namespace {

// Poppler ends a page's text with marks of its own: a line end after every line
// and block, then a form feed. The page's text ends with its last character, so
// that pages join by exactly one LF and the marks never count as characters.
std::string page_text(const poppler::page& page) {
    const poppler::byte_array utf8 = page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    if (!is_valid_utf8(text)) return {};
    while (!text.empty() && (text.back() == '\f' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

std::expected<PdfText, ExtractError> extract_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                      std::uint32_t max_pages, const TimeBudget& budget) {
    auto doc = open_pdf(file);
    if (!doc) {
        if (doc.error() == PdfOpenFailure::password) return std::unexpected(ExtractError::protected_document());
        return std::unexpected(ExtractError::damaged(kPdfUnreadable));
    }
    PdfText result;
    std::uint64_t chars = 0;
    const int page_count = (*doc)->pages();
    for (std::uint32_t index = 0; index < max_pages && static_cast<std::int64_t>(index) < page_count; ++index) {
        if (budget.expired()) {
            log::get("norvik_lib::extract")->warn("PDF: lettura interrotta dopo {} pagine, tempo esaurito", result.pages);
            return std::unexpected(ExtractError::damaged(kPdfUnreadable));
        }
        std::unique_ptr<poppler::page> page((*doc)->create_page(static_cast<int>(index)));
        if (!page) break;
        const std::string text = page_text(*page);
        const std::size_t before = result.text.size();
        if (!result.text.empty()) result.text += '\n';
        append_crlf_as_lf(result.text, text);
        chars += utf8_length(std::string_view(result.text).substr(before));
        ++result.pages;
        if (chars >= max_chars) break;
    }
    return result;
}

}  // namespace norvik::extract
