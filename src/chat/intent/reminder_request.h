#pragma once
// Reminder requests read from words, without the model: "ricordami domani alle
// 9 di chiamare Ferlini" becomes the text "chiamare Ferlini", tomorrow and 09:00.
// Whatever date or time word is left over that the reader cannot place gives
// NotUnderstood, so the chat can ask the model instead.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat/intent/intent_error.h"
#include "core/local_date.h"

namespace norvik::chat {

inline constexpr std::size_t kReminderTextChars = 300;

struct ReminderRequest {
    std::string text;               // 1 to 300 characters, no trailing , . ! : ;
    std::optional<TimeOfDay> time;  // none: some time that day
    Date date;
    bool operator==(const ReminderRequest&) const = default;
};

// The reader could not place the request; the model may.
struct NotUnderstood {
    bool operator==(const NotUnderstood&) const = default;
};

using ReminderOutcome = std::variant<ReminderRequest, IntentError, NotUnderstood>;

// The phrases that ask for a reminder, in the order they are tried; the keyword
// rules test them on the normalised message, the reader on the message as typed.
extern const std::array<std::string_view, 29> kReminderPhrases;

// `message` as typed (the chat passes its first 1000 characters), `now` the local
// date and time. Reads the current UI language for the order of slash dates.
ReminderOutcome parse_reminder_request(std::string_view message, const LocalDateTime& now);

// "9:30", "09.05", "23:59"; not "9:5", "24:00", "9:300".
std::optional<TimeOfDay> parse_clock_time(std::string_view text);

// Trimmed, without trailing , . ! : ; and cut to 300 characters; NothingToDo when empty.
std::expected<std::string, IntentError> finish_reminder_text(std::string_view text);

// "lunedì 12 marzo alle 9:05" / "Monday 12 March at 9:05"; the date alone without a time.
std::string reminder_when_text(const ReminderRequest& request);

// "Ok: martedì 14 ottobre alle 9:00 — chiamare Ferlini."
std::string reminder_confirmation(const ReminderRequest& request);

}  // namespace norvik::chat
