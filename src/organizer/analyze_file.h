#pragma once
// Reading and classifying one file: its text (the PDF text layer, DOCX, TXT,
// MD), OCR when a PDF has no usable text, then the model's classification
// with one retry after a dead or hung server. A file that cannot be read is
// a reason for the user; only a broken model runtime is an error.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "extract/extract_error.h"
#include "extract/ocr/ocr_types.h"
#include "llm/llm_error.h"
#include "organizer/file_reading.h"

namespace norvik::organizer {

class TidyContext;

struct ExtractLimits {
    std::uint64_t max_chars = 6000;
    std::uint32_t max_pages = 2;
};

struct AnalyzeRequest {
    std::filesystem::path path;
    std::string display_name;
    std::vector<extract::OcrLanguage> ocr_languages;  // empty: no OCR
    ExtractLimits limits;
};

// The outcome, or ModelMissing, Start or Io when the model runtime is broken.
// A caller that drops it abandons any model request it made; blocking jobs it
// started finish on their own and are discarded.
asio::awaitable<std::expected<ReadOutcome, LlmError>> analyze_file(TidyContext& ctx, AnalyzeRequest request);

// The user's reason for an extraction error of `path`.
std::string extract_error_reason(const extract::ExtractError& error, const std::filesystem::path& path);

}  // namespace norvik::organizer
