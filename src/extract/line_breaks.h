#pragma once
// Line ends of extracted text.
#include <string>
#include <string_view>

namespace norvik::extract {

// CR LF, and then every remaining CR, become LF.
std::string normalize_line_breaks(std::string_view text);

// Appends the text with every CR LF made LF; a lone CR stays.
void append_crlf_as_lf(std::string& out, std::string_view text);

}  // namespace norvik::extract
