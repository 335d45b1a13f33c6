#pragma once
// Reading the model's answer into a Classification. Nothing in the answer is
// trusted: every field is cleaned, bounded or dropped, and only an answer that is
// not a JSON object with a file analysis is an error.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/category.h"
#include "llm/classify/analysis.h"
#include "llm/classify/classify_error.h"

namespace norvik::classify {

inline constexpr std::size_t kMaxKeywords = 8;
inline constexpr std::size_t kMaxDeadlines = 10;
inline constexpr std::uint64_t kSummaryChars = 240;

std::expected<Classification, ClassifyError> parse_classification(std::string_view answer, std::string_view file_name);

// White space runs become one blank, ends trimmed; nothing when no other character is left.
std::optional<std::string> clean_text(std::optional<std::string_view> text);

// A JSON string, cleaned, unless it is a placeholder such as "n/a" or "sconosciuto"; nothing otherwise.
std::optional<std::string> optional_text(const nlohmann::json* value);

bool is_placeholder_value(std::string_view lower_text);

// "2024-3-5", "05/03/2024", "2024.02.29" to "YYYY-MM-DD"; nothing for an invalid date or a year outside 1900 to 2100.
std::optional<std::string> normalize_date(std::string_view text);

std::optional<Deadline> parse_deadline(const nlohmann::json& element);

// "€ 1.234,56", "1,234.50", "12 EUR" to cents; nothing when ambiguous or outside 1 to 100,000,000 cents.
std::optional<std::int64_t> parse_amount_cents(std::string_view text);
std::optional<std::int64_t> amount_cents_of_number(double value);

// Company forms dropped from the end, capitals made readable: "ACME ENERGIA S.P.A." gives "Acme Energia".
std::optional<std::string> clean_sender(std::string_view text);

std::string title_case_word(std::string_view word);

Category category_from_answer(const nlohmann::json* value);

}  // namespace norvik::classify
