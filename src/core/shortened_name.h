#pragma once
// A name or path cut to fit a short message, the way every message shows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace norvik {

// At most `n` characters: a longer text keeps its start, "…" and its last 4
// characters, plus up to 8 more so that the extension of its last path
// component stays in sight (a 70-character "….pdf" name cut to 60 keeps its
// first 51 characters, "…" and its last 8). White space before the cut goes.
std::string shorten_middle(std::string_view text, std::size_t n);

}  // namespace norvik
