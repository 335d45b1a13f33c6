#pragma once
// The reading of the local model's intent router: its reply, a JSON object whose
// one field is the label "intento", turned into a ChatIntent.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/intent/chat_intent.h"
#include "chat/intent/intent_error.h"

namespace norvik::chat {

inline constexpr std::size_t kRouterMessageChars = 1000;

// The message as the router sees it: its first 1000 characters.
std::string router_message(std::string_view message);

// The model's reply for the message it classified, read as an intent.
std::expected<ChatIntent, IntentError> intent_from_label(std::string_view reply, std::string_view message);

// The note text that goes with the label "nota": the note request's text when
// there is one, else the message without its lead-in words; none when empty.
std::optional<std::string> note_text_for_router(const std::optional<std::string>& note, std::string_view message);

ChatIntent note_or_fallback_intent(std::optional<std::string> note, ChatIntent fallback);

}  // namespace norvik::chat
