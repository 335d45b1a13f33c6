#pragma once
// The page list a person types for an extraction: "2-5", "1,3,6",
// "pagine 4-", en or em dashes, any letter case.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pdftools/file_names.h"

namespace norvik::pdftools {

// The most pages one extraction copies, unless the source has more.
inline constexpr std::uint64_t kMostExtractedPages = 10000;

// Every `a` or `b` in `text` replaced by "-".
std::string normalize_dashes(std::string_view text, char32_t a, char32_t b);

// A whole number with an optional "+" in 32 bits, or the not-valid sentence
// quoting `item` trimmed.
std::expected<std::uint32_t, std::string> parse_page_number(std::string_view text, std::string_view item);

// The ranges in the order typed, checked against the source's page count
// (`raw_count` decides the one-page wording); the error is the sentence the
// user reads.
std::expected<std::vector<PageRange>, std::string> parse_page_list(std::string_view text, std::uint64_t page_count,
                                                                   std::int64_t raw_count);

// The pages the ranges copy, duplicates included.
std::uint64_t pages_copied(const std::vector<PageRange>& ranges);

// The refusal when the ranges copy more than 10,000 pages, or more than the
// source has when it has more.
std::expected<void, std::string> check_pages_copied(const std::vector<PageRange>& ranges, std::uint64_t page_count);

}  // namespace norvik::pdftools
