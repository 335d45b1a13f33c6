#pragma once
// Opening a PDF with Poppler from a file already checked to be a regular file.
#include <expected>
#include <memory>

#include <poppler/cpp/poppler-document.h>

#include "platform/regular_file.h"

namespace norvik::extract {

enum class PdfOpenFailure { unreadable, password };

// Loads without a password. `password` when the document needs one; `unreadable`
// for anything that is not a PDF Poppler can read.
std::expected<std::unique_ptr<poppler::document>, PdfOpenFailure> open_pdf(const platform::RegularFile& file);

}  // namespace norvik::extract
