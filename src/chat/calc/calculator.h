#pragma once
// The chat's calculator: VAT, date questions, percentages and arithmetic,
// answered without the model in the current UI language.
#include <optional>
#include <string>
#include <string_view>

#include "core/local_date.h"

namespace norvik::chat {

// Numbers past this are too big to answer; VAT amounts too.
inline constexpr double kCalcLimit = 1e13;
// More tokens than this is no question anyone types: nothing is answered.
inline constexpr std::size_t kMaxCalcTokens = 256;

// The reply for a cleaned message (lower case, accents folded, lead-in words
// removed), or none when it is no calculation this can handle. `today` serves
// only the date questions.
std::optional<std::string> evaluate_calculation(std::string_view text, const Date& today);

// True when the calculator answers the text (a result or one of its own refusals).
bool looks_like_calculation(std::string_view text);

// The reply, or the standard failure reply for none.
std::string calc_failed_reply(std::optional<std::string> reply);

}  // namespace norvik::chat
