#pragma once
// What a search of the PC looks for: the search words of the request, with the
// words that name a file type ("pdf", "foto", "excel") turned into an
// extension filter. Years and months named in the request are not searched.
#include <string>
#include <string_view>
#include <vector>

namespace norvik::chat {

struct PcSearchTerms {
    std::vector<std::string> words;
    std::vector<std::string> extensions;  // empty: every extension
    bool operator==(const PcSearchTerms&) const = default;
};

PcSearchTerms pc_search_terms(std::string_view text);

}  // namespace norvik::chat
