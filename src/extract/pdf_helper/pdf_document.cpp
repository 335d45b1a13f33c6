#include "extract/pdf_helper/pdf_document.h"

#include <mutex>

namespace norvik::extract {
namespace {

// Poppler's complaints about malformed files would go to the helper's standard
// error, which leads nowhere; they say nothing the reply does not.
void poppler_message(const std::string&, void*) {}

}  // namespace

std::expected<std::unique_ptr<poppler::document>, PdfOpenFailure> open_pdf(const platform::RegularFile& file) {
    static std::once_flag quiet_poppler;
    std::call_once(quiet_poppler, [] { poppler::set_debug_error_function(&poppler_message, nullptr); });
    // The descriptor's own path: Poppler opens exactly the file that was checked.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.path_for_libraries()));
    if (!doc) return std::unexpected(PdfOpenFailure::unreadable);
    if (doc->is_locked()) return std::unexpected(PdfOpenFailure::password);
    return doc;
}

}  // namespace norvik::extract
