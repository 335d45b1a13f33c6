#pragma once
#include <string>
#include <string_view>

namespace norvik {

// The text with every invalid UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal invalid piece, as web clients decode answers.
std::string utf8_lossy(std::string_view bytes);

}  // namespace norvik
