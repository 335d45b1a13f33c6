#pragma once
// The chat's archive searches, as far as they are pure: the first query from
// the user's own words and dates, and the model's fallback keywords (their
// request and the reading of the reply).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/intent/intent_error.h"

namespace norvik::chat {

struct ArchiveQuery {
    std::string fts;                     // empty when only a date was named
    std::vector<std::string> words;
    std::optional<std::uint32_t> year;   // 1900 to 2099
    std::optional<std::uint32_t> month;  // 1 to 12
};

// None when the text leaves neither words nor a date.
std::optional<ArchiveQuery> archive_query_terms(std::string_view text);

// The "parole" request: a prompt in the UI language asking for words in the
// language of the tidied documents, the text unchanged, at most 60 tokens.
nlohmann::json ask_model_for_keywords(std::string_view text);

// At most 8 search words of two characters or more; NothingToDo without one.
std::expected<std::vector<std::string>, IntentError> parse_model_keywords(std::string_view reply);

}  // namespace norvik::chat
