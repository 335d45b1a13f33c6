/*
 * Turns a scanned PDF into text by rendering its pages one after another in a helper and handing
 * each image to a group of reading threads. ocr_pdf renders on the calling thread, while its take
 * callback builds the text in page order under the readers' lock. One deadline, counted from
 * before the file is opened, governs opening, rendering and the start of further pages. Once some
 * text exists, a later failure or the end of the time cuts the result short instead of turning it
 * into an error.
 */
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/log.h"
#include "core/unicode_text.h"
#include "extract/extract_error.h"
#include "extract/line_breaks.h"
#include "extract/ocr/ocr.h"
#include "extract/ocr/page_readers.h"
#include "extract/pdf_helpers.h"
#include "platform/free_cores.h"
#include "platform/regular_file.h"

namespace norvik::extract {
namespace {

// The page as the helper rendered it, or why it could not be.
std::expected<OcrImage, OcrError> rendered_page(std::expected<PdfRenderReply, PdfHelperError> reply) {
    if (!reply) {
        const bool late = reply.error().kind == PdfHelperFailure::timed_out;
        return std::unexpected(OcrError::pdf("render non riuscito: " + (late ? std::string("tempo esaurito") : reply.error().text)));
    }
    switch (reply->outcome) {
    case PdfOutcome::ok: return std::move(reply->image);
    case PdfOutcome::bad_image: return std::unexpected(OcrError::invalid_image(std::move(reply->failure)));
    // A missing page would land here too, but ocr_pdf leaves its loop on no_page before calling
    // this.
    default: return std::unexpected(OcrError::pdf(std::move(reply->failure)));
    }
}

// The reader that renders one document's pages. A reader ended from outside
// (a kill, the system short of memory) says nothing of the document: as for
// the text, one new reader takes over, once, within the same time, the
// document opened again in it.
class ScanPageReader {
public:
    // The file is kept by reference and must outlive this object, since a replacement helper opens
    // it again.
    ScanPageReader(const platform::RegularFile& file, std::filesystem::path folder, PdfHelper::Deadline deadline)
        : file_(file), folder_(std::move(folder)), deadline_(deadline) {}

    std::expected<PdfOpenReply, PdfHelperError> open() {
        auto opened = open_in_new_reader();
        // If the second attempt fails as well, its error is the one returned.
        if (!opened && may_replace(opened.error())) opened = open_in_new_reader();
        return opened;
    }

    // Needs a successful open() first, because helper_ is empty until then. After a failed
    // reopening it may be empty again, so the caller must stop at an error, as ocr_pdf does.
    std::expected<PdfRenderReply, PdfHelperError> render(std::uint32_t index) {
        auto reply = helper_->render(index, deadline_);
        if (reply || !may_replace(reply.error())) return reply;
        // A new helper knows nothing of the document, so it has to be opened again before the same
        // page is asked for. The second rendering's result is returned whatever it is.
        const auto reopened = open_in_new_reader();
        if (!reopened) return std::unexpected(reopened.error());
        if (reopened->outcome != PdfOutcome::ok) {
            return std::unexpected(PdfHelperError{PdfHelperFailure::broken, "il PDF non si riapre"});
        }
        return helper_->render(index, deadline_);
    }

private:
    std::expected<PdfOpenReply, PdfHelperError> open_in_new_reader() {
        // The old helper is let go before another is asked for, so this object never holds two.
        helper_.reset();
        auto lent = PdfHelper::lend(folder_);
        if (!lent) return std::unexpected(lent.error());
        helper_.emplace(std::move(*lent));
        return helper_->open(file_, deadline_);
    }

    // Grants the replacement and uses it up in the same call. replaced_ is shared by open() and
    // render(), so a helper replaced while opening leaves none for the pages. Timeouts and other
    // kinds of failure are not retried, nor is anything once the deadline has passed.
    bool may_replace(const PdfHelperError& error) {
        if (replaced_ || error.kind != PdfHelperFailure::stopped || std::chrono::steady_clock::now() >= deadline_) {
            return false;
        }
        replaced_ = true;
        log::get("norvik_lib::extract::ocr")->warn("OCR: il lettore PDF è stato fermato ({}): riprovo", error.text);
        return true;
    }

    const platform::RegularFile& file_;
    const std::filesystem::path folder_;
    const PdfHelper::Deadline deadline_;
    std::optional<PdfHelper> helper_;
    bool replaced_ = false;
};

}  // namespace

std::expected<OcrPdfText, OcrError> ocr_pdf(const std::filesystem::path& path, const std::vector<OcrLanguage>& languages,
                                            std::uint64_t max_chars, std::uint32_t max_pages,
                                            const OcrPdfOptions& options) {
    if (languages.empty()) return std::unexpected(OcrError::languages_missing({}));
    OcrEngine& engine = options.engine != nullptr ? *options.engine : system_ocr_engine();
    const auto logger = log::get("norvik_lib::extract::ocr");
    // Opening and each rendering end at the latest when the time is up, wherever
    // the PDF library is; pages are no longer started after that either.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + options.time_budget;

    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(OcrError::pdf(ExtractError::io_error(file.error()).display()));
    ScanPageReader reader(*file, options.pdf_helper_folder, deadline);
    const auto opened = reader.open();
    // A helper that could not be started keeps its own error text. Other failures are logged in
    // detail and reach the caller as an unreadable PDF.
    if (!opened && opened.error().kind == PdfHelperFailure::start) {
        return std::unexpected(OcrError::pdf(ExtractError::poppler(opened.error().text).display()));
    }
    if (!opened) {
        if (opened.error().kind == PdfHelperFailure::timed_out) logger->warn("OCR: apertura del PDF interrotta, tempo esaurito");
        else logger->warn("OCR: il lettore PDF si è interrotto ({})", opened.error().text);
        return std::unexpected(OcrError::pdf(kPdfUnreadable));
    }
    if (opened->outcome != PdfOutcome::ok) {
        return std::unexpected(OcrError::pdf(opened->outcome == PdfOutcome::password ? "protetto da password" : kPdfUnreadable));
    }

    const std::uint32_t pages = std::min(max_pages, opened->page_count);
    // More threads than pages would have nothing to do. With 3 pages, page_readers 0 and 8 free
    // cores this is min(3, min(8, 4)) = 3. An explicit page_readers is limited by the page count
    // alone, not by kMaxOcrPageReaders.
    const std::uint32_t readers = std::min(
        pages, options.page_readers != 0 ? options.page_readers : std::min(platform::free_cores(), kMaxOcrPageReaders));
    OcrPdfText result;
    std::uint64_t chars = 0;
    bool time_up = false;  // written by the page taker, under the readers' lock
    bool render_time_up = false;
    std::optional<OcrError> failure;
    // The pages in page order; false once the text is complete.
    const auto take = [&](std::uint32_t number, PageReading page) {
        if (!page.started) {
            time_up = true;
            return false;
        }
        if (!page.text) {
            // What counts is text, not pages: if page 1 was blank and page 2 fails, the whole call
            // fails; if page 1 gave text, that text is returned and the failure is only logged.
            if (!result.text.empty()) {
                logger->warn("OCR pagina {}: {}", number, page.text.error().display());
            } else if (page.text.error().kind == OcrErrorKind::Pdf) {
                failure = OcrError::pdf(fmt::format("pagina {}: {}", number, page.text.error().text));
            } else {
                failure = std::move(page.text.error());
            }
            return false;
        }
        // The length is taken before the separator so that the line feed counts too. "ab" and then
        // "cd" add 2 and 3 characters; with max_chars 4 the reading stops at 5 and the text is
        // later cut to "ab\nc".
        const std::size_t before = result.text.size();
        if (!result.text.empty()) result.text += '\n';
        append_crlf_as_lf(result.text, *page.text);
        chars += utf8_length(std::string_view(result.text).substr(before));
        ++result.pages;
        return chars < max_chars;
    };
    {
        // A missing language is not an error yet: it travels with the tag and comes back through
        // take as the result of the first page. The object is declared after everything take
        // captures, and its destructor joins the threads before those locals are used below.
        PageReaders reading(engine, ocr_tag(engine, languages), readers, deadline, take);
        // Rendering goes on while the readers read; a page that cannot be
        // rendered ends the text there, as a failure to read it would.
        for (std::uint32_t index = 0; index < pages; ++index) {
            if (index >= 1 && std::chrono::steady_clock::now() >= deadline) {
                render_time_up = true;
                break;
            }
            auto reply = reader.render(index);
            if (reply && reply->outcome == PdfOutcome::no_page) break;
            // Must be worked out before reply is moved from in the next statement. A page that
            // failed to render is still handed over, so that its error waits its turn behind the
            // pages being read.
            const bool rendered = reply && reply->outcome == PdfOutcome::ok;
            if (!reading.hand_over(rendered_page(std::move(reply))) || !rendered) break;
        }
        // Without this wait the destructor would drop a page still waiting for a reader.
        reading.finish();
    }
    if (failure) return std::unexpected(std::move(*failure));
    if (time_up || render_time_up) logger->info("OCR: tempo esaurito dopo {} pagine", result.pages);
    if (chars > max_chars) result.text = std::string(utf8_prefix(result.text, max_chars));
    return result;
}

}  // namespace norvik::extract
