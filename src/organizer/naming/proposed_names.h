#pragma once
// The name a file of a batch is proposed under: from its classification
// (a dated name, else the model's name) or, without one, a name to check by
// hand. Text only: nothing here touches the disk, and every input gives a
// non-empty name that keeps the original file's extension.
#include <optional>
#include <string>
#include <string_view>

#include "llm/classify/analysis.h"

namespace norvik::organizer {

struct SplitName {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

// At the last dot that is neither the first nor the last character; without
// one the whole name is the stem.
SplitName split_extension(std::string_view name);

// NFC, letters and numbers only, full lower case, at most 16 characters.
std::string clean_extension(std::string_view extension);

// A field of the analysis made fit to be part of a name: safe, optionally
// lower-cased, blanks as hyphens; empty when absent.
std::string name_part(const std::optional<std::string>& value, bool lower_case);

// The "YYYY-MM-DD" date of `text` (trimmed) when it is a real calendar date
// from 1900 to 2100; none otherwise.
std::optional<std::string> valid_document_date(const std::optional<std::string>& text);

std::string proposed_file_name(const classify::Analysis& analysis, std::string_view original_name);

// "da_verificare_" / "to_check_" (folder language) and the original stem.
std::string to_check_file_name(std::string_view original_name);

}  // namespace norvik::organizer
