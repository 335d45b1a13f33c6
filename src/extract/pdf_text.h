#pragma once
// The text layer of a PDF, page after page, through Poppler.
#include <cstdint>
#include <expected>
#include <string>

#include "extract/extract_error.h"
#include "extract/time_budget.h"
#include "platform/regular_file.h"

namespace norvik::extract {

struct PdfText {
    std::string text;  // pages joined by one LF, not yet cut to max_chars
    std::uint32_t pages = 0;
};

// Reads pages 1 to max_pages, stopping early once max_chars characters are
// collected. A document that outlasts its time budget fails as unreadable.
std::expected<PdfText, ExtractError> extract_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                      std::uint32_t max_pages, const TimeBudget& budget);

}  // namespace norvik::extract
