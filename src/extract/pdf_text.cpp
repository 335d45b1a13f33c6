/*
 * Reads the text of a PDF through a helper process and turns what can go wrong there into the
 * errors of the extraction. A reading borrows a helper, asks for the text and gives the helper up
 * again. Only a helper ended from outside leads to a second reading; the other failures are final.
 * Both readings share the deadline of the one time budget.
 */
#include "extract/pdf_text.h"

#include "core/log.h"
#include "extract/pdf_helpers.h"

namespace norvik::extract {
namespace {

ExtractError unreadable() { return ExtractError::damaged(kPdfUnreadable); }

// One reading in one helper, lent or new.
std::expected<PdfTextReply, PdfHelperError> read_once(const platform::RegularFile& file, std::uint64_t max_chars,
                                                      std::uint32_t max_pages, const std::filesystem::path& helper_folder,
                                                      const TimeBudget& budget) {
    auto helper = PdfHelper::lend(helper_folder);
    if (!helper) return std::unexpected(helper.error());
    // The deadline is a point in time, not a length: if a first reading is stopped after 20 of 30
    // seconds, the second has 10 left.
    return helper->read_text(file, max_chars, max_pages, budget.deadline());
}

}  // namespace

std::expected<PdfText, ExtractError> extract_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                      std::uint32_t max_pages, const std::filesystem::path& helper_folder,
                                                      const TimeBudget& budget) {
    const auto logger = log::get("norvik_lib::extract");
    // Checked before a helper is borrowed, so a spent budget does not cost the start of a process.
    if (budget.expired()) {
        logger->warn("PDF: lettura interrotta, tempo esaurito");
        return std::unexpected(unreadable());
    }
    auto reply = read_once(file, max_chars, max_pages, helper_folder, budget);
    // A reader ended from outside says nothing of the document: one more
    // reader gets it, within the same time.
    if (!reply && reply.error().kind == PdfHelperFailure::stopped && !budget.expired()) {
        logger->warn("PDF: il lettore PDF è stato fermato ({}): riprovo", reply.error().text);
        reply = read_once(file, max_chars, max_pages, helper_folder, budget);
    }
    if (!reply) {
        const PdfHelperError& e = reply.error();
        // A helper that did not start or was stopped from outside gets an error of its own, as the
        // document is not at fault. The cases that break count against the document and share the
        // unreadable error below.
        switch (e.kind) {
        case PdfHelperFailure::start: return std::unexpected(ExtractError::poppler(e.text));
        case PdfHelperFailure::timed_out: logger->warn("PDF: lettura interrotta, tempo esaurito"); break;
        case PdfHelperFailure::stopped:
            logger->warn("PDF: il lettore PDF è stato fermato ({})", e.text);
            return std::unexpected(ExtractError::stopped());
        case PdfHelperFailure::broken: logger->warn("PDF: il lettore PDF si è interrotto ({})", e.text); break;
        }
        return std::unexpected(unreadable());
    }
    switch (reply->outcome) {
    case PdfOutcome::ok: break;
    case PdfOutcome::password: return std::unexpected(ExtractError::protected_document());
    // Anything but ok and password ends as unreadable, an outcome added later included.
    default: return std::unexpected(unreadable());
    }
    return PdfText{std::move(reply->text), reply->pages};
}

}  // namespace norvik::extract
