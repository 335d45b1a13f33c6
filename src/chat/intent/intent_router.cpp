/*
 * Reads the label from the model's reply and maps it to an intent. The label carries no details,
 * so the note text and the focus length are taken from the user's message instead. A reply without
 * a usable object or with an unknown label comes back as an error, not as a conversation.
 */
#include "chat/intent/intent_router.h"

#include <nlohmann/json.hpp>

#include "chat/intent/focus_request.h"
#include "chat/intent/keyword_matchers.h"
#include "chat/intent/message_text.h"
#include "core/unicode_text.h"

namespace norvik::chat {

std::string router_message(std::string_view message) { return std::string(utf8_prefix(message, kRouterMessageChars)); }

std::optional<std::string> note_text_for_router(const std::optional<std::string>& note, std::string_view message) {
    if (note) return note;
    // Trimmed again after the lead-in is gone, so that a message of nothing but lead-in and spaces
    // counts as empty.
    const std::string_view rest = trim_unicode(strip_lead_in(trim_unicode(message)));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

ChatIntent note_or_fallback_intent(std::optional<std::string> note, ChatIntent fallback) {
    if (note) return intent::Note{std::move(*note)};
    return fallback;
}

std::expected<ChatIntent, IntentError> intent_from_label(std::string_view reply, std::string_view message) {
    auto value = json_object_in_reply(reply);
    if (!value) return std::unexpected(value.error());
    const auto missing = IntentError::invalid_reply("manca \"intento\"");
    if (!value->is_object()) return std::unexpected(missing);
    const auto member = value->find("intento");
    // The type is tested first because get_ref throws on a value that is not a string.
    if (member == value->end() || !member->is_string()) return std::unexpected(missing);
    const std::string label(trim_unicode(member->get_ref<const std::string&>()));
    if (label == "chiacchiera") return intent::Conversation{};
    if (label == "cerca_documenti") return intent::Search{SearchPlace::Unspecified};
    if (label == "cerca_file") return intent::Search{SearchPlace::Pc};
    if (label == "promemoria") return intent::Reminder{};
    if (label == "nota") {
        // A note with no text left becomes a conversation, so no empty note is made here.
        return note_or_fallback_intent(note_text_for_router(parse_note_request(message), message), intent::Conversation{});
    }
    if (label == "spesa") return intent::Spending{};
    if (label == "timer") {
        const std::string normal = normalize_for_intent(message);
        return intent::Focus{parse_focus_request(split_words(normal), message)};
    }
    return std::unexpected(IntentError::invalid_reply("intento sconosciuto: " + error_excerpt(label)));
}

}  // namespace norvik::chat
