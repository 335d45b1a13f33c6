#pragma once
// Free text turned into search words: folded (no accents, lower case), stop
// words and dates taken out, each word reduced to a stem, and written as the
// full-text query of the archive. The PC search shares the folding and stems.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::search {

struct SearchWords {
    std::vector<std::string> words;      // folded, 2 characters or more, no duplicates, in order
    std::optional<std::uint32_t> year;   // the first year named, 1900 to 2099
    std::optional<std::uint32_t> month;  // the first month named, 1 to 12
    bool operator==(const SearchWords&) const = default;
};

// Canonical decomposition, combining diacritical marks dropped, full lower case.
std::string fold_for_search(std::string_view text);

// The search words, year and month of a text; `extra_stop_words` are dropped like the fixed lists.
SearchWords query_date_filter(std::string_view text, const std::vector<std::string>& extra_stop_words = {});

// The word without a final plural "s" and a final vowel, for words of five characters or more.
std::string_view search_stem(std::string_view word);

// One FTS5 term: the stem between double quotes, followed by "*" for words of
// more than four characters.
std::string fts_term(std::string_view word);

// True when the archive's tokenizer keeps something of the word: a letter, a
// number or a private-use character. A word of marks alone would be an empty
// term, and one empty term empties a whole AND query.
bool fts_keeps_word(std::string_view word);

// At most this many words of the user's own are required at once.
inline constexpr std::size_t kMaxAndTerms = 12;
// At most this many of the model's keywords.
inline constexpr std::size_t kMaxOrTerms = 8;

// The terms of the words joined by " AND "; empty for no words.
std::string fts_and_query(const std::vector<std::string>& words);

// The model's keywords as one query joined by " OR "; none when no word is left.
std::optional<std::string> fts_or_query(const std::vector<std::string>& keywords);

}  // namespace norvik::search
