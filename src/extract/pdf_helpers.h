#pragma once
// Poppler never runs inside the program: every PDF is read by a helper process,
// "norvik-pdf", and helpers are kept between documents so that reading costs no
// start-up. A document that outlasts its deadline is stopped by ending its helper,
// wherever Poppler is (opening, a page that never ends, a rendering), and one that
// crashes Poppler takes only its helper along.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "extract/pdf_protocol.h"
#include "platform/helper_channel.h"
#include "platform/regular_file.h"

namespace norvik::extract {

inline constexpr const char* kPdfHelperName = "norvik-pdf";

enum class PdfHelperFailure {
    start,      // no helper could be started (text: why)
    timed_out,  // the deadline came first; the helper was ended
    broken,     // the helper died or answered nonsense (text: what happened); it was ended
    stopped,    // someone else ended the helper (text: how): the document is not to blame
};

struct PdfHelperError {
    PdfHelperFailure kind;
    std::string text;
};

class PdfHelper {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // An idle helper from `folder` (empty: the folder of the running program), or a new one.
    static std::expected<PdfHelper, PdfHelperError> lend(const std::filesystem::path& folder);

    PdfHelper(PdfHelper&& other) noexcept;
    PdfHelper& operator=(PdfHelper&&) = delete;
    // A sound helper goes back to the idle ones, its document closed.
    ~PdfHelper();

    std::expected<PdfTextReply, PdfHelperError> read_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                          std::uint32_t max_pages, Deadline deadline);
    std::expected<PdfOpenReply, PdfHelperError> open(const platform::RegularFile& file, Deadline deadline);
    std::expected<PdfRenderReply, PdfHelperError> render(std::uint32_t page, Deadline deadline);

private:
    PdfHelper(std::filesystem::path program, platform::Helper helper)
        : program_(std::move(program)), helper_(std::move(helper)) {}
    // Sends the request and waits for the reply; any failure ends the helper.
    std::expected<std::string, PdfHelperError> ask(const PdfRequest& request, const platform::RegularFile* file,
                                                   Deadline deadline);
    PdfHelperError end(PdfHelperFailure kind, std::string text);

    std::filesystem::path program_;
    std::optional<platform::Helper> helper_;  // none once ended or handed back
    bool document_open_ = false;
};

}  // namespace norvik::extract
