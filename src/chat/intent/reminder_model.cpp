/*
 * Turns the model's JSON reply into a ReminderRequest, checking date, time and text in that order
 * and stopping at the first one that fails.
 */
#include "chat/intent/reminder_model.h"

#include <nlohmann/json.hpp>

#include "chat/intent/message_text.h"
#include "core/unicode_text.h"

namespace norvik::chat {

std::expected<ReminderRequest, IntentError> parse_model_reminder(std::string_view reply, const Date& today) {
    auto value = json_object_in_reply(reply);
    if (!value) return std::unexpected(value.error());
    const auto bad_date = IntentError::invalid_reply("data non valida");
    if (!value->is_object()) return std::unexpected(bad_date);
    const auto data = value->find("data");
    // The type is tested first because get_ref throws when the value is not a string.
    if (data == value->end() || !data->is_string()) return std::unexpected(bad_date);
    const auto date = parse_iso_date(trim_unicode(data->get_ref<const std::string&>()));
    if (!date) return std::unexpected(bad_date);

    std::optional<TimeOfDay> time;
    // A missing key, null, a blank string and the word "null" all mean a reminder without a time.
    // Any other value that cannot be read fails the whole reply, so a garbled time is not silently
    // dropped.
    if (const auto ora = value->find("ora"); ora != value->end() && !ora->is_null()) {
        if (!ora->is_string()) return std::unexpected(IntentError::invalid_reply("ora non valida: " + error_excerpt(ora->dump())));
        const std::string& raw = ora->get_ref<const std::string&>();
        const std::string_view trimmed = trim_unicode(raw);
        if (!trimmed.empty() && trimmed != "null") {
            time = parse_clock_time(trimmed);
            if (!time) return std::unexpected(IntentError::invalid_reply("ora non valida: " + error_excerpt(raw)));
        }
    }
    const auto testo = value->find("testo");
    // Missing or non-string text becomes an empty string, and finish_reminder_text decides what
    // that means.
    const std::string raw_text = testo != value->end() && testo->is_string() ? testo->get<std::string>() : std::string();
    auto text = finish_reminder_text(raw_text);
    if (!text) return std::unexpected(text.error());
    // Today itself passes; the hour is checked later in reminder_from_model.
    if (*date < today) return std::unexpected(IntentError::past_date());
    return ReminderRequest{std::move(*text), time, *date};
}

}  // namespace norvik::chat
