#pragma once
// The chat's two schema-bound requests to the local model, made one at a time
// through the runtime's request permit: the intent router, asked only when the
// keyword rules leave a message undecided, and the reminder fallback, asked when
// the word reader could not place a reminder; the model sees the next fourteen
// days written out in words.
#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "chat/intent/chat_intent.h"
#include "chat/intent/reminder_request.h"

namespace norvik {
class LlmRuntime;
}

namespace norvik::chat {

inline constexpr std::uint32_t kRouterAnswerTokens = 40;
inline constexpr std::uint32_t kReminderAnswerTokens = 120;

// The completion body for a message already cut by router_message; the prompt
// follows the current UI language.
nlohmann::json router_request_body(std::string_view cut_message);

// The whole road: Conversation at once when the model is not ready; otherwise
// one request. A failed request or an unusable reply is logged ("chat: intento
// dal modello: {}") and gives Conversation.
asio::awaitable<ChatIntent> route_with_model(LlmRuntime& llm, std::string message, bool model_ready);

// The request body for the message (as typed, at most its first 1000
// characters); the prompt and the calendar follow the current UI language.
nlohmann::json ask_model_for_reminder(std::string_view message, const Date& today);

// The whole road once the model is known to be ready: one request, its answer
// read and held to the present moment (today at or before now is PastDate). A
// failed request is logged ("chat: promemoria dal modello: {}") and gives
// NotUnderstood, so the chat asks for a date.
asio::awaitable<ReminderOutcome> reminder_from_model(LlmRuntime& llm, std::string message, LocalDateTime now);

}  // namespace norvik::chat
