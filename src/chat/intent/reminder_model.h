#pragma once
// The model's turn when the word reader could not place a reminder: a
// schema-bound request that shows the model the next fourteen days in words,
// and the reading of its answer back into a ReminderRequest.
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "chat/intent/reminder_request.h"

namespace norvik {
class LlmRuntime;
}

namespace norvik::chat {

inline constexpr std::uint32_t kReminderAnswerTokens = 120;

// The request body for the message (as typed, at most its first 1000
// characters); the prompt and the calendar follow the current UI language.
nlohmann::json ask_model_for_reminder(std::string_view message, const Date& today);

// The model's answer read into a request; a day before today is PastDate.
std::expected<ReminderRequest, IntentError> parse_model_reminder(std::string_view reply, const Date& today);

// The whole road once the model is known to be ready: one request through the
// runtime's permit, its answer read and held to the present moment (today at or
// before now is PastDate). A failed request is logged ("chat: promemoria dal
// modello: {}") and gives NotUnderstood, so the chat asks for a date.
asio::awaitable<ReminderOutcome> reminder_from_model(LlmRuntime& llm, std::string message, LocalDateTime now);

}  // namespace norvik::chat
