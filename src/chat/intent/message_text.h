#pragma once
// The text operations every keyword rule of the chat works on: the normalised
// form of a message, the removal of greetings and courtesy words at its start,
// phrase tests at a word boundary, words, and the JSON object in a model's reply.
// Pure functions on UTF-8 text; slices returned are views into the argument.
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "chat/intent/intent_error.h"

namespace norvik::chat {

// Typographic apostrophes made plain, accents folded, full lower case, runs of
// white space made one blank, no white space at either end.
std::string normalize_for_intent(std::string_view text);

// Without leading white space, the marks ! , - . : ; and the greeting and
// courtesy phrases ("ciao", "per favore", "can you" ...) at its start. Signs
// or a decimal mark that start a number or a bracket stay: -5+3, - 2 * 3,
// --3+1 and .5 + 1 keep their signs and their decimal mark.
std::string_view strip_lead_in(std::string_view text);

// True when `text` begins with `phrase` (ASCII letters without regard to case)
// and the phrase ends at a word boundary, or ends with "'" or ":".
bool strip_phrase_prefix(std::string_view text, std::string_view phrase);

// The first of `phrases` that strip_phrase_prefix finds at the start of `text`.
std::optional<std::string_view> first_phrase_prefix(std::string_view text, std::span<const std::string_view> phrases);
inline std::optional<std::string_view> first_phrase_prefix(std::string_view text,
                                                           std::initializer_list<std::string_view> phrases) {
    return first_phrase_prefix(text, std::span<const std::string_view>(phrases.begin(), phrases.size()));
}

// strip_lead_in of normalize_for_intent, as an owned copy.
std::string clean_message(std::string_view text);

// The maximal runs of alphanumeric characters.
std::vector<std::string_view> split_words(std::string_view text);

// When the words of `phrase` (separated by single blanks, written normalised)
// are the first words of `text`, the rest of `text` after the last of them.
std::optional<std::string_view> strip_leading_words(std::string_view text, std::string_view phrase);

// True when the word is one of the listed words (whole words, byte for byte).
inline bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list) {
    for (const auto entry : list) {
        if (entry == word) return true;
    }
    return false;
}

// The length in bytes of the word at the start of `text`: it ends at white
// space or at one of ! , . : ? (apostrophes, hyphens and semicolons stay inside).
std::size_t text_word_length(std::string_view text);

// Without the five characters at either end.
std::string_view trim_chars(std::string_view text, char32_t a, char32_t b, char32_t c, char32_t d, char32_t e);

// Without white space and the marks ! , - . : ; at both ends.
std::string_view trim_punctuation(std::string_view text);

// The text after the first occurrence of `phrase` as whole words (compared in
// the normalised form), or none.
std::optional<std::string_view> has_word(std::string_view text, std::string_view phrase);

struct LanguageName {
    std::string_view it;
    std::string_view en;
};
// The sixteen languages the chat names, Italian name first, both lower case.
extern const std::array<LanguageName, 16> kLanguageNames;

// The Italian name of the language that `word` names exactly in Italian or English.
std::optional<std::string_view> language_by_name(std::string_view word);

// The JSON value between the first "{" and the last "}" of a model's reply.
std::expected<nlohmann::json, IntentError> json_object_in_reply(std::string_view reply);

}  // namespace norvik::chat
