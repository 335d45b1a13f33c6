#pragma once
// Citations in an archive answer: the model names a document only by its number
// in square brackets ("[#12]"); while the answer streams, each marker becomes
// the document's name in guillemets, unknown markers vanish without leaving a
// stray space, and a marker split across two pieces waits for its end.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::chat {

struct CiteFilter {
    std::string pending;                          // an unfinished marker from "[" on
    std::vector<std::int64_t> cited;              // listed documents cited, first citation first
    std::string held_space;                       // white space that ended the last visible fragment
    std::map<std::int64_t, std::string> labels;   // archive id -> tidied file name
    bool dropped_marker = false;                  // a marker of an unlisted id was just dropped
};

// The visible text of one piece (already without "*").
std::string cite_filter(CiteFilter& filter, std::string_view piece);

// Appends to `out` what of one visible fragment is to be shown now.
void tidy_after_citation(CiteFilter& filter, std::string& out, std::string_view fragment);

// After the last piece: the last visible text (an unfinished marker and
// trailing white space are dropped).
std::string finish_citations(CiteFilter& filter);

// Trimmed and cut to `n` characters, trailing white space removed and "…" added when it was longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);

}  // namespace norvik::chat
