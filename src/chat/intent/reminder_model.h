#pragma once
// The model's answer when the word reader could not place a reminder, read back
// into a ReminderRequest.
#include <expected>
#include <string>
#include <string_view>

#include "chat/intent/reminder_request.h"

namespace norvik::chat {

// The model's answer read into a request; a day before today is PastDate.
std::expected<ReminderRequest, IntentError> parse_model_reminder(std::string_view reply, const Date& today);

}  // namespace norvik::chat
