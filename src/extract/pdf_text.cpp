#include "extract/pdf_text.h"

#include "core/log.h"
#include "extract/pdf_helpers.h"

namespace norvik::extract {
namespace {

ExtractError unreadable() { return ExtractError::damaged(kPdfUnreadable); }

}  // namespace

std::expected<PdfText, ExtractError> extract_pdf_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                      std::uint32_t max_pages, const std::filesystem::path& helper_folder,
                                                      const TimeBudget& budget) {
    const auto logger = log::get("norvik_lib::extract");
    if (budget.expired()) {
        logger->warn("PDF: lettura interrotta, tempo esaurito");
        return std::unexpected(unreadable());
    }
    auto helper = PdfHelper::lend(helper_folder);
    if (!helper) return std::unexpected(ExtractError::poppler(helper.error().text));
    auto reply = helper->read_text(file, max_chars, max_pages, budget.deadline());
    if (!reply) {
        if (reply.error().kind == PdfHelperFailure::timed_out) {
            logger->warn("PDF: lettura interrotta, tempo esaurito");
        } else {
            logger->warn("PDF: il lettore PDF si è interrotto ({})", reply.error().text);
        }
        return std::unexpected(unreadable());
    }
    switch (reply->outcome) {
    case PdfOutcome::ok: break;
    case PdfOutcome::password: return std::unexpected(ExtractError::protected_document());
    default: return std::unexpected(unreadable());
    }
    return PdfText{std::move(reply->text), reply->pages};
}

}  // namespace norvik::extract
