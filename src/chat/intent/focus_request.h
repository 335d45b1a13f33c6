#pragma once
// Focus sessions started or stopped from the chat bar ("avvia un pomodoro di 25
// minuti", "ferma il timer"), and the pet's reply once the session is changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/intent/chat_intent.h"
#include "chat/intent/keyword_matchers.h"

namespace norvik::chat {

// A focus request when W holds a focus word and T begins with a focus word or a starter.
std::optional<FocusRequest> is_focus_request(std::string_view t, const Words& w);

// Stop when a stop word is among `words`; otherwise the first duration in `text`
// ("mezz'ora", "2 ore e 10", "25 min"), or the configured length.
FocusRequest parse_focus_request(const Words& words, std::string_view text);

// The length a start asks for: its own minutes, else the configured ones; 1 to 180.
std::uint32_t focus_minutes(const FocusRequest& request, std::uint32_t configured);

// The pet's reply in the current UI language once the session changed: for a
// stop whether one was running, for a start its length.
std::string focus_reply(const FocusRequest& request, std::uint32_t minutes, bool was_running);

}  // namespace norvik::chat
