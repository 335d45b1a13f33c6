#pragma once
// Combining PDFs and PNG or JPEG pictures into one new PDF, in the order
// given, beside the first input that went into it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "pdftools/pdf_error.h"
#include "pdftools/records.h"

namespace norvik::pdftools {

// Limits that keep memory bounded.
inline constexpr std::uint64_t kMostInputBytes = 1073741824;  // 1 GiB
inline constexpr std::uint64_t kMostPngPixels = 150000000;

// Blocking. Inputs that cannot be used are left out with their reason; the
// call fails for too many inputs, too much data, nothing usable, a single
// used PDF, and a file that cannot be written.
std::expected<PdfResult, PdfError> build_combined_pdf(std::span<const std::filesystem::path> paths);

}  // namespace norvik::pdftools
