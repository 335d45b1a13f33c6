#pragma once
// The keyword side of the chat's intent decision: notes, the place of a
// search, questions about an attached document, search requests and requests in
// general. T is a message normalised with its lead-in words removed, W its words.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/intent/chat_intent.h"

namespace norvik::chat {

using Words = std::vector<std::string_view>;

// The text of a note request in the message as typed ("prendi nota che ..."), with
// the user's own case and accents; none without a note phrase or text.
std::optional<std::string> parse_note_request(std::string_view message);

// The note phrases, for the keyword phase's test on T.
bool begins_with_note_phrase(std::string_view t);

SearchPlace search_place(const Words& w);

DocumentQuestion document_question_kind(const Words& w, std::string_view t);

// True when the word begins with a document stem ("fattur", "invoice" ...) or is a document word ("cv", "730" ...).
bool mentions_document(std::string_view word);

// A short search request: a search verb followed by one to four words that do not
// leave the request to the conversation ("cerca un ristorante" is not one).
bool parse_search_request(std::string_view t);

// Three or more words with a "?" or a request word ("puoi", "where" ...).
bool looks_like_request(std::string_view message);

}  // namespace norvik::chat
