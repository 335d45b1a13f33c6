#pragma once
// Focus sessions started or stopped from the chat bar ("avvia un pomodoro di 25
// minuti", "ferma il timer"), and the pet's reply once the session is changed.
#include <cstdint>
#include <functional>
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

// What the chat needs of the focus session; the desktop side fills it in.
struct FocusControl {
    // Starts a session of the given minutes (none: the configured length).
    std::function<void(std::optional<std::uint32_t>)> start_focus;
    // Stops the running session; true when one was running.
    std::function<bool()> stop_focus;
    // The `minutes` setting of the `focus` section.
    std::function<std::uint32_t()> configured_minutes;
};

// Starts or stops the session and returns the pet's reply in the current UI language.
std::string focus_from_chat(const FocusControl& focus, const FocusRequest& request);

}  // namespace norvik::chat
