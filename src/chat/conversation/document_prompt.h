#pragma once
// Questions about the attached document: the request with an excerpt of the
// document within a character budget, and the note that tells the user when
// only the beginning was read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "chat/conversation/chat_state.h"
#include "chat/intent/chat_intent.h"

namespace norvik::chat {

inline constexpr std::size_t kDocumentBudget = 5000;

// The first n characters, cut back to the last white space within 200 bytes
// when there is one; trimmed. The bool tells whether the text was cut.
std::pair<std::string_view, bool> cut_at_word_boundary(std::string_view text, std::size_t n);

struct DocumentRequest {
    std::string_view personality;
    const ChatDocument& document;
    DocumentQuestion question;
    std::string_view message;
    std::uint32_t max_tokens = 300;
    std::size_t budget = kDocumentBudget;
};

// The system text (persona, task, language rule, the excerpt between lines of
// three double quotes) and the user's message; temperature 0.3.
nlohmann::json document_prompt(const DocumentRequest& request);

// "Ho letto solo l'inizio: circa 2 pagine."; none when the whole text fitted.
std::optional<std::string> document_read_note(const ChatDocument& document, std::size_t budget);

// The answer-token limit: the chat setting, at least 512 for a translation and 300 otherwise.
std::uint32_t document_answer_tokens(std::uint32_t configured, const DocumentQuestion& question);

}  // namespace norvik::chat
