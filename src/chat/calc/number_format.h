#pragma once
// Numbers as the calculator reads and prints them: Italian notation (1.234,5)
// and English notation (1,234.5), grouped thousands, at most four decimals.
#include <optional>
#include <string>
#include <string_view>

namespace norvik::chat {

// At most four decimals, no trailing zeros, thousands grouped, in the current UI
// language. Integer parts past 2^64 saturate; not-a-number prints 0.
std::string format_decimal(double value);

// The number a word writes in Italian notation ("1.234,56"), or none.
std::optional<double> parse_number_it(std::string_view word);

// The number a word writes in English notation ("1,234.56"), or none.
std::optional<double> parse_number_en(std::string_view word);

// The UI language's notation first, the other one when it gives nothing.
std::optional<double> parse_number_ui(std::string_view word);

// Groups of digits joined by "." (",") with 1 to 3 digits first, then groups of three.
bool is_dot_grouped(std::string_view text);
bool is_comma_grouped(std::string_view text);

}  // namespace norvik::chat
