/*
 * Opens a PDF from disk and loads its page list, sorting failures into the kinds the user is told
 * about. The file is opened first, handed to qpdf as an input source, and its page tree is read
 * before returning, so damage there is reported here too.
 */
#include "pdftools/pdf_input.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/log.h"
#include "pdftools/file_names.h"
#include "pdftools/pdf_file_source.h"
#include "platform/regular_file.h"

namespace norvik::pdftools {

std::expected<OpenedPdf, PdfError> open_pdf(const std::filesystem::path& path) {
    const std::string name = display_name(path);
    // Opened here first, so a FIFO or a device never blocks and qpdf reads
    // exactly the file that was checked.
    auto file = platform::open_regular_file(path);
    if (!file) {
        // Only a file that doesn't exist counts as missing; every other opening error is reported
        // as unreadable.
        if (file.error() == std::errc::no_such_file_or_directory) return std::unexpected(PdfError::missing(name));
        return std::unexpected(PdfError::corrupt(name));
    }
    OpenedPdf opened;
    opened.pdf = std::make_unique<QPDF>();
    opened.pdf->setSuppressWarnings(true);
    try {
        // The path is taken in its own statement because the next one moves `file` away.
        std::string source_name = file->path_for_libraries();
        opened.pdf->processInputSource(pdf_file_source(std::move(*file), std::move(source_name)));
        // The page handles refer to the QPDF object, so `opened.pdf` must live as long as they are
        // used.
        opened.pages = QPDFPageDocumentHelper(*opened.pdf).getAllPages();
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return std::unexpected(PdfError::protected_file(name));
        log::get("norvik_lib::pdftools")->debug("strumenti PDF: {} non si legge: {}", name, e.what());
        return std::unexpected(PdfError::corrupt(name));
    } catch (const std::exception& e) {
        log::get("norvik_lib::pdftools")->debug("strumenti PDF: {} non si legge: {}", name, e.what());
        return std::unexpected(PdfError::corrupt(name));
    }
    return opened;
}

}  // namespace norvik::pdftools
