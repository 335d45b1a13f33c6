#pragma once
// Taking back a PDF the tools made: only while the file is byte for byte the
// one written, into the Trash or, in a portable run and inside the demo's
// folder, deleted where it lies.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "pdftools/created_pdfs.h"

namespace norvik::pdftools {

// Moves a file to the Trash; the error is the system's text.
using TrashFile = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Blocking. The file is hashed through one open descriptor; right before it
// goes, the entry at the path must still be that very file (device, inode,
// size and modification time), else it stays. The error is the user's text.
std::expected<void, std::string> discard_created_pdf(const CreatedPdf& pdf, bool delete_in_place,
                                                     const TrashFile& trash);

}  // namespace norvik::pdftools
