#pragma once
// The text layer of a PDF, page after page, through Poppler.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "extract/extract_error.h"
#include "extract/time_budget.h"
#include "platform/regular_file.h"

namespace norvik::extract {

struct PdfText {
    std::string text;  // pages joined by one LF
    std::uint32_t pages = 0;
};

// Reads pages 1 to max_pages, stopping early once max_chars characters are
// collected, in a PDF helper from `helper_folder` (empty: beside the running
// program). A document that outlasts its time budget, opening included, or that
// ends the helper, fails as unreadable; a helper that cannot start is a Poppler
// error. A helper ended from outside is replaced once; a second one ended so
// leaves the reading stopped.
std::expected<PdfText, ExtractError> extract_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                      std::uint32_t max_pages, const std::filesystem::path& helper_folder,
                                                      const TimeBudget& budget);

}  // namespace norvik::extract
