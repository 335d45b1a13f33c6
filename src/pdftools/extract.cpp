/*
 * Copies the requested pages of a source PDF into an empty document and saves it, returning
 * failures as PdfError values. The source is opened first because the page list is parsed against
 * its page count. The resulting ranges drive both the copying loop and the name of the new file,
 * so pages land in the order given, repeats included.
 */
#include "pdftools/extract.h"

#include <set>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdftools/file_names.h"
#include "pdftools/page_list.h"
#include "pdftools/pdf_input.h"
#include "pdftools/pdf_output.h"

namespace norvik::pdftools {

std::expected<PdfResult, PdfError> extract_pages(const std::filesystem::path& source, std::string_view page_text) {
    auto opened = open_pdf(source);
    if (!opened) return std::unexpected(opened.error());
    const std::uint64_t count = opened->pages.size();
    auto ranges = parse_page_list(page_text, count, static_cast<std::int64_t>(count));
    if (!ranges) return std::unexpected(PdfError::pages(ranges.error()));
    if (auto ok = check_pages_copied(*ranges, count); !ok) return std::unexpected(PdfError::pages(ok.error()));
    const auto copied = static_cast<std::uint32_t>(pages_copied(*ranges));
    try {
        QPDF doc;
        doc.emptyPDF();
        QPDFPageDocumentHelper pages(doc);
        QPDFAcroFormDocumentHelper forms(doc);
        QPDFAcroFormDocumentHelper from_forms(*opened->pdf);
        const bool with_forms = from_forms.hasAcroForm();
        std::set<std::size_t> taken;
        for (const auto& range : *ranges) {
            for (std::uint64_t n = range.first; n <= range.last; ++n) {
                const std::size_t index = static_cast<std::size_t>(n - 1);
                QPDFPageObjectHelper page = opened->pages[index];
                // A page named again becomes a page of its own, not a second
                // reference to the same page object.
                if (!taken.insert(index).second) page = page.shallowCopyPage();
                pages.addPage(page, false);
                if (with_forms) {
                    // addPage has already copied this page into doc; asking qpdf for the same
                    // foreign object again yields that copy, whose annotations can then be tied to
                    // form fields of the new document.
                    auto added = doc.copyForeignObject(page.getObjectHandle());
                    forms.fixCopiedAnnotations(added, page.getObjectHandle(), from_forms);
                }
            }
        }
        // opened is still alive here, which matters because qpdf may read copied streams from the
        // source while the new file is written.
        return save_new_pdf(doc, source, extraction_name(source, *ranges), copied, {});
    } catch (const std::exception& e) {
        return std::unexpected(PdfError::engine(e.what()));
    }
}

}  // namespace norvik::pdftools
