#pragma once
// Text recognition of pictures and scanned PDF pages, in Italian or English.
// Each recognition runs on a thread of its own ("norvik-ocr", 2 MiB stack) and
// the caller waits for it. Blocking: callers run these on the blocking pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/ocr/ocr_engine.h"
#include "extract/ocr/ocr_types.h"
#include "extract/pdf_protocol.h"

namespace norvik::extract {

inline constexpr std::size_t kOcrThreadStack = 2 * 1024 * 1024;
// Each page reader holds its own copy of the language data and a page image
// (tens of MiB): more readers than this would cost more memory than they save time.
inline constexpr std::uint32_t kMaxOcrPageReaders = 4;

// "it-IT", " EN_us " and "en" are recognised; "ita" and "de-DE" are not.
std::optional<OcrLanguage> ocr_language_code(std::string_view tag);

struct OcrProbeEntry {
    OcrLanguage language;
    std::string tag;
};

// The installed recognisers for Italian and English, Italian first. Runs anew on every call.
std::vector<OcrProbeEntry> ocr_probe(OcrEngine& engine = system_ocr_engine());
std::vector<OcrLanguage> ocr_available_languages(OcrEngine& engine = system_ocr_engine());

// The configured languages (default Italian, English) that are available, in the configured order.
std::vector<OcrLanguage> ocr_supported_languages(const std::vector<std::string>& configured,
                                                 const std::vector<OcrLanguage>& available);

// The tag of the first of `languages` the engine has installed.
std::expected<std::string, OcrError> ocr_tag(OcrEngine& engine, const std::vector<OcrLanguage>& languages);

// The pages one thread reads: the reader is opened at the first page and kept.
struct OcrPageReader {
    OcrEngine& engine;
    std::string tag;
    std::unique_ptr<OcrReader> reader = {};
};

// One recognition on the calling thread: the image scaled to the engine's limit,
// laid on white and read. An engine that throws is a failure too.
std::expected<std::string, OcrError> ocr_read_page(OcrPageReader& page_reader, const OcrImage& image);

// Recognises one image in the first requested language that is installed.
std::expected<std::string, OcrError> run_ocr_thread(const OcrImage& image, const std::vector<OcrLanguage>& languages,
                                                    OcrEngine& engine = system_ocr_engine());

struct OcrPdfOptions {
    // Pages are no longer started once this much time has passed (the first page
    // always is), and opening the document or rendering a page ends then at the latest.
    std::chrono::steady_clock::duration time_budget = std::chrono::seconds(60);
    OcrEngine* engine = nullptr;  // the system's when null
    std::filesystem::path pdf_helper_folder;  // the PDF helper's; empty: the folder of the running program
    // Pages read at once, each on a thread of its own; 0: one per core that is
    // free when the reading starts, at most kMaxOcrPageReaders.
    std::uint32_t page_readers = 0;
};

struct OcrPdfText {
    std::string text;  // at most max_chars characters
    std::uint32_t pages = 0;
};

// Renders the pages of a PDF at 200 dpi (at most 2600 pixels a side, see
// page_render_size) in a PDF helper and recognises them, several at once on
// the cores that are free; the text is the same as page after page.
std::expected<OcrPdfText, OcrError> ocr_pdf(const std::filesystem::path& path, const std::vector<OcrLanguage>& languages,
                                            std::uint64_t max_chars, std::uint32_t max_pages,
                                            const OcrPdfOptions& options = {});

}  // namespace norvik::extract
