#pragma once
// The spine between the answer task and the pages: one streamed request to the
// model, each piece cleaned of markdown stars, passed through the citation
// filter when there is one, and sent at once as wisp://chat-delta; the server
// restarted and the request tried once more when it died or hung before the
// first piece.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "chat/cite/cite_filter.h"
#include "llm/llm_error.h"

namespace norvik::chat {

struct ChatApp;

// The visible text of the answer, or the model's error. With a filter, nothing
// is shown until the answer cites a listed document.
asio::awaitable<std::expected<std::string, LlmError>> stream_chat_answer(ChatApp& app, std::uint64_t turn,
                                                                         CiteFilter* filter, nlohmann::json request);

// With a note: sends "\n\n" and the note as one more piece and returns the text
// and the note joined by a blank line; without one, the text unchanged.
std::string append_reply_note(ChatApp& app, std::uint64_t turn, std::string text,
                              const std::optional<std::string>& note);

}  // namespace norvik::chat
