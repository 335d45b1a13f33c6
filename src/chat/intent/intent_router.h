#pragma once
// The local model's intent router, asked only when the keyword rules leave a
// message undecided: a schema-bound request whose one field is the label
// "intento", and the reading of the model's reply into a ChatIntent.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "chat/intent/chat_intent.h"
#include "chat/intent/intent_error.h"

namespace norvik {
class LlmRuntime;
}

namespace norvik::chat {

inline constexpr std::size_t kRouterMessageChars = 1000;
inline constexpr std::uint32_t kRouterAnswerTokens = 40;

// The message as the router sees it: its first 1000 characters.
std::string router_message(std::string_view message);

// The schema-bound completion body for a message already cut by router_message;
// the prompt follows the current UI language.
nlohmann::json router_request_body(std::string_view cut_message);

// The model's reply for the message it classified, read as an intent.
std::expected<ChatIntent, IntentError> intent_from_label(std::string_view reply, std::string_view message);

// The note text that goes with the label "nota": the note request's text when
// there is one, else the message without its lead-in words; none when empty.
std::optional<std::string> note_text_for_router(const std::optional<std::string>& note, std::string_view message);

ChatIntent note_or_fallback_intent(std::optional<std::string> note, ChatIntent fallback);

// The whole road: Conversation at once when the model is not ready; otherwise
// one request through the runtime's permit. A failed request or an unusable
// reply is logged ("chat: intento dal modello: {}") and gives Conversation.
asio::awaitable<ChatIntent> route_with_model(LlmRuntime& llm, std::string message, bool model_ready);

}  // namespace norvik::chat
