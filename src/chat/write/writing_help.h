#pragma once
// What the writing prompts rely on: a pasted text kept within 4000 characters,
// and the target language named the way a prompt in the UI language needs it.
#include <string>
#include <string_view>
#include <utility>

namespace norvik::chat {

inline constexpr std::size_t kWritingTextChars = 4000;

// The first 4000 characters at most, and whether the text was cut.
std::pair<std::string_view, bool> clip_writing_text(std::string_view text);

// The Italian name with an Italian UI; the English name, capitalised, otherwise
// ("tedesco" gives "German"). Names outside the table come back unchanged.
std::string translation_language(std::string_view italian_name);

}  // namespace norvik::chat
