#include "chat/intent/intent_router.h"

#include <nlohmann/json.hpp>

#include "chat/intent/focus_request.h"
#include "chat/intent/keyword_matchers.h"
#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

constexpr std::string_view kLabels[] = {"chiacchiera", "cerca_documenti", "cerca_file", "promemoria",
                                        "nota",        "spesa",           "timer"};

constexpr std::string_view kPromptIt =
    "Classifica la richiesta che l'utente scrive alla sua assistente sul computer (in italiano o in inglese). "
    "Rispondi solo con il JSON.\n"
    "- chiacchiera: saluti, domande generiche, consigli, tutto ciò che non rientra sotto\n"
    "- cerca_documenti: ritrovare un documento, una fattura, una bolletta, un contratto o una nota già salvati\n"
    "- cerca_file: cercare un file nelle cartelle del computer (scrivania, documenti, download)\n"
    "- promemoria: farsi ricordare una cosa in un giorno o a un'ora\n"
    "- nota: salvare un appunto da ritrovare più tardi\n"
    "- spesa: sapere quanto ha speso o pagato\n"
    "- timer: avviare o fermare un timer di concentrazione";

constexpr std::string_view kPromptEn =
    "Classify the request the user writes to their assistant on the computer (in English or in Italian). "
    "Answer only with the JSON.\n"
    "- chiacchiera: greetings, general questions, advice, anything that doesn't fit below\n"
    "- cerca_documenti: finding a document, an invoice, a bill, a contract or a note already saved\n"
    "- cerca_file: looking for a file in the computer's folders (desktop, documents, downloads)\n"
    "- promemoria: being reminded of something on a day or at a time\n"
    "- nota: saving a note to find later\n"
    "- spesa: knowing how much they spent or paid\n"
    "- timer: starting or stopping a focus timer";

}  // namespace

std::string router_message(std::string_view message) { return std::string(utf8_prefix(message, kRouterMessageChars)); }

nlohmann::json router_request_body(std::string_view cut_message) {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto label : kLabels) labels.push_back(label);
    const nlohmann::json schema = {
        {"type", "object"},
        {"properties", {{"intento", {{"type", "string"}, {"enum", labels}}}}},
        {"required", nlohmann::json::array({"intento"})},
        {"additionalProperties", false},
    };
    const std::string_view prompt = current_language() == Language::it ? kPromptIt : kPromptEn;
    return schema_request_body({{"role", "system"}, {"content", prompt}},
                               {{"role", "user"}, {"content", std::string(cut_message)}}, "intento", schema,
                               kRouterAnswerTokens);
}

std::optional<std::string> note_text_for_router(const std::optional<std::string>& note, std::string_view message) {
    if (note) return note;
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
    if (member == value->end() || !member->is_string()) return std::unexpected(missing);
    const std::string label(trim_unicode(member->get_ref<const std::string&>()));
    if (label == "chiacchiera") return intent::Conversation{};
    if (label == "cerca_documenti") return intent::Search{SearchPlace::Unspecified};
    if (label == "cerca_file") return intent::Search{SearchPlace::Pc};
    if (label == "promemoria") return intent::Reminder{};
    if (label == "nota") {
        return note_or_fallback_intent(note_text_for_router(parse_note_request(message), message), intent::Conversation{});
    }
    if (label == "spesa") return intent::Spending{};
    if (label == "timer") {
        const std::string normal = normalize_for_intent(message);
        return intent::Focus{parse_focus_request(split_words(normal), message)};
    }
    return std::unexpected(IntentError::invalid_reply("intento sconosciuto: " + label));
}

asio::awaitable<ChatIntent> route_with_model(LlmRuntime& llm, std::string message, bool model_ready) {
    if (!model_ready) co_return intent::Conversation{};
    const std::string cut = router_message(message);
    const auto reply = co_await llm_complete(llm, router_request_body(cut));
    const auto log = log::get("norvik_lib::chat");
    if (!reply) {
        log->warn("chat: intento dal modello: {}", reply.error().display());
        co_return intent::Conversation{};
    }
    auto intent = intent_from_label(*reply, cut);
    if (!intent) {
        log->warn("chat: intento dal modello: {}", intent.error().display());
        co_return intent::Conversation{};
    }
    co_return std::move(*intent);
}

}  // namespace norvik::chat
