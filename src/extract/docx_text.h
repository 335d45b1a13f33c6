#pragma once
// The text of a Word document: the main part "word/document.xml" of the ZIP
// package, streamed through the XML tokenizer, runs of text kept, tabs and line
// breaks as TAB and LF, one LF after each paragraph.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "extract/extract_error.h"
#include "extract/time_budget.h"
#include "extract/xml_pull_reader.h"
#include "platform/regular_file.h"

namespace norvik::extract {

// At most this much of the member is inflated; the rest is ignored as if the member ended there.
inline constexpr std::uint64_t kDocxXmlLimit = 33'554'432;

std::expected<std::string, ExtractError> extract_docx_text(const std::filesystem::path& path, std::uint64_t max_chars,
                                                            const TimeBudget& budget = TimeBudget());

// The same, on a file already opened (and checked to be a regular file).
std::expected<std::string, ExtractError> extract_docx_text(platform::RegularFile file, std::uint64_t max_chars,
                                                            const TimeBudget& budget);

// Converts the member's XML. Stops early once the text holds more than 4 × max_chars bytes.
std::expected<std::string, ExtractError> docx_xml_to_text(XmlPullReader::Source source, std::uint64_t max_chars,
                                                           const TimeBudget& budget = TimeBudget());

}  // namespace norvik::extract
