#pragma once
// Opening an input PDF with qpdf. Each call owns its QPDF objects, so tool
// jobs run side by side without a shared engine.
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdftools/pdf_error.h"

namespace norvik::pdftools {

struct OpenedPdf {
    std::unique_ptr<QPDF> pdf;
    std::vector<QPDFPageObjectHelper> pages;  // the whole page tree, read once
};

// Opens without a password and reads the page tree: a password error is
// `Protected`, a file that does not exist `Missing`, anything else that
// keeps qpdf from reading the pages `Corrupt`; each carries the display name.
// Inspection and the tools share it, so they agree on what is readable.
std::expected<OpenedPdf, PdfError> open_pdf(const std::filesystem::path& path);

}  // namespace norvik::pdftools
