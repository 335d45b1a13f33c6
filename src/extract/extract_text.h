#pragma once
// One document file to plain text: PDF (text layer), DOCX, TXT and MD, chosen by
// the file name's extension alone. Blocking: callers run it on the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "extract/extract_error.h"
#include "extract/time_budget.h"

namespace norvik::extract {

struct ExtractedText {
    std::string text;         // at most max_chars characters
    std::uint32_t pages = 0;  // PDF: pages read; every other type: 1
};

// Only regular files are read; anything else fails with Io "non è un file".
// A PDF is read by the PDF helper in `pdf_helper_folder` (empty: the folder of
// the running program). The time budget covers the whole reading.
std::expected<ExtractedText, ExtractError> extract_text(const std::filesystem::path& path, std::uint64_t max_chars,
                                                        std::uint32_t max_pages,
                                                        const std::filesystem::path& pdf_helper_folder = {},
                                                        std::chrono::steady_clock::duration time_budget = kDocumentTimeBudget);

// What follows the file name's last dot, ASCII lower-cased; none without a dot,
// for a leading dot only, for "..", or when it is not valid UTF-8.
std::optional<std::string> extension_lowercase(const std::filesystem::path& path);

// "pdf", "docx", "txt" or "md".
bool is_supported_extension(const std::filesystem::path& path);

// "Formato .{} non supportato" / "Unsupported format: .{}", or without an extension
// "Formato non supportato" / "Unsupported format", in the current UI language.
std::string unsupported_format_message(const std::filesystem::path& path);

// The first n characters of the text.
std::string truncate_at_char_boundary(std::string_view text, std::uint64_t n);

// At least 20 letters or digits: a text worth classifying, not an empty or scanned page.
bool has_enough_text(std::string_view text);

}  // namespace norvik::extract
