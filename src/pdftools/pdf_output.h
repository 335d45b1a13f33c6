#pragma once
// Writing a PDF made by a tool: a new file beside its input under the first
// free name, as PDF 1.7, hashed while it is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "pdftools/pdf_error.h"
#include "pdftools/records.h"

namespace norvik::pdftools {

// Saves `doc` in the folder of `input` (the current folder when it has none)
// under `file_name` or its first free variant. The result carries the
// digest and size of the bytes on disk; a failure leaves no file behind:
// `Write` for the file system's errors, `Engine` when qpdf fails.
std::expected<PdfResult, PdfError> save_new_pdf(QPDF& doc, const std::filesystem::path& input,
                                                std::string_view file_name, std::uint32_t pages,
                                                std::vector<FileProblem> skipped);

}  // namespace norvik::pdftools
