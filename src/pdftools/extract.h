#pragma once
// Copying chosen pages of one PDF, in the order typed, into a new PDF beside it.
#include <expected>
#include <filesystem>
#include <string_view>

#include "pdftools/pdf_error.h"
#include "pdftools/records.h"

namespace norvik::pdftools {

// Blocking. The source is opened before the page list is read, and only read.
std::expected<PdfResult, PdfError> extract_pages(const std::filesystem::path& source, std::string_view page_text);

}  // namespace norvik::pdftools
