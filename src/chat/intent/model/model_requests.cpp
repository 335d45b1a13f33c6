/*
 * Asks the local model two questions, which kind of request a message is and what reminder it
 * holds, and turns the replies into values the chat can use. For each, one function builds a body
 * from a prompt, the message and a JSON schema, and a coroutine sends it with llm_complete and
 * hands the reply to a parser. The two roads fail differently: routing falls back to Conversation,
 * while the reminder road passes a reason on to its caller. The UI language is read when the body
 * is built and changes the prompt, not the schema.
 */
#include "chat/intent/model/model_requests.h"

#include <nlohmann/json.hpp>

#include "chat/intent/date_words.h"
#include "chat/intent/intent_router.h"
#include "chat/intent/reminder_model.h"
#include "core/language.h"
#include "core/log.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

// These strings go into the schema's enum and are also explained one by one in both router
// prompts. A label added or renamed here must change there too, and in what intent_from_label
// reads.
constexpr std::string_view kLabels[] = {"chiacchiera", "cerca_documenti", "cerca_file", "promemoria",
                                        "nota",        "spesa",           "timer"};

constexpr std::string_view kRouterPromptIt =
    "Classifica la richiesta che l'utente scrive alla sua assistente sul computer (in italiano o in inglese). "
    "Rispondi solo con il JSON.\n"
    "- chiacchiera: saluti, domande generiche, consigli, tutto ciò che non rientra sotto\n"
    "- cerca_documenti: ritrovare un documento, una fattura, una bolletta, un contratto o una nota già salvati\n"
    "- cerca_file: cercare un file nelle cartelle del computer (scrivania, documenti, download)\n"
    "- promemoria: farsi ricordare una cosa in un giorno o a un'ora\n"
    "- nota: salvare un appunto da ritrovare più tardi\n"
    "- spesa: sapere quanto ha speso o pagato\n"
    "- timer: avviare o fermare un timer di concentrazione";

// The labels stay Italian in the English prompt because the schema allows no other values.
constexpr std::string_view kRouterPromptEn =
    "Classify the request the user writes to their assistant on the computer (in English or in Italian). "
    "Answer only with the JSON.\n"
    "- chiacchiera: greetings, general questions, advice, anything that doesn't fit below\n"
    "- cerca_documenti: finding a document, an invoice, a bill, a contract or a note already saved\n"
    "- cerca_file: looking for a file in the computer's folders (desktop, documents, downloads)\n"
    "- promemoria: being reminded of something on a day or at a time\n"
    "- nota: saving a note to find later\n"
    "- spesa: knowing how much they spent or paid\n"
    "- timer: starting or stopping a focus timer";

// The text ends with the heading of the table and a line break, because ask_model_for_reminder
// appends the calendar rows directly to it. Instructions added after the heading would end up in
// the table.
constexpr std::string_view kReminderPromptIt =
    "Estrai un promemoria dalla frase dell'utente e rispondi solo con il JSON.\n"
    "- data: il giorno in formato AAAA-MM-GG, scelto dalla tabella qui sotto (la prima riga è oggi, la seconda "
    "domani). Per una data più lontana scrivila nello stesso formato; senza anno vale la prossima volta che arriva.\n"
    "- ora: l'ora in formato HH:MM a 24 ore (\"alle 9\" = 09:00, \"alle 3 del pomeriggio\" = 15:00, \"di sera alle "
    "8\" = 20:00), null se non c'è un'ora.\n"
    "- testo: la cosa da ricordare, breve, senza la data, senza l'ora e senza \"ricordami di\" (per esempio "
    "\"chiamare Ferlini\"), nella lingua dell'utente.\n"
    "\n"
    "Tabella dei giorni:\n";

// The keys data, ora and testo are kept as they are, since parse_model_reminder looks them up by
// these names in either language.
constexpr std::string_view kReminderPromptEn =
    "Extract a reminder from the user's sentence and answer only with the JSON.\n"
    "- data: the day in YYYY-MM-DD format, chosen from the table below (the first row is today, the second "
    "tomorrow). For a later date write it in the same format; without a year it is the next time it comes.\n"
    "- ora: the time in 24-hour HH:MM format (\"at 9\" = 09:00, \"at 3 pm\" = 15:00, \"at 8 in the evening\" = "
    "20:00), null if there is no time.\n"
    "- testo: the thing to remember, short, without the date, the time or \"remind me to\" (for example \"call "
    "Ferlini\"), in the user's language.\n"
    "\n"
    "Table of days:\n";

}  // namespace

// Does not shorten the message itself; route_with_model cuts it with router_message first.
nlohmann::json router_request_body(std::string_view cut_message) {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto label : kLabels) labels.push_back(label);
    // The answer is held to an object with the single key "intento" and one of the listed labels.
    const nlohmann::json schema = {
        {"type", "object"},
        {"properties", {{"intento", {{"type", "string"}, {"enum", labels}}}}},
        {"required", nlohmann::json::array({"intento"})},
        {"additionalProperties", false},
    };
    const std::string_view prompt = current_language() == Language::it ? kRouterPromptIt : kRouterPromptEn;
    return schema_request_body({{"role", "system"}, {"content", prompt}},
                               {{"role", "user"}, {"content", std::string(cut_message)}}, "intento", schema,
                               kRouterAnswerTokens);
}

nlohmann::json ask_model_for_reminder(std::string_view message, const Date& today) {
    // "ora" is required but may be null, so the model has to say that there is no time instead of
    // leaving the key out. The pattern limits only the first digit of the hour, so "27:00" would
    // fit it; the value is read again by parse_clock_time.
    const nlohmann::json schema = {
        {"type", "object"},
        {"properties",
         {{"data", {{"type", "string"}, {"format", "date"}}},
          {"ora", {{"type", nlohmann::json::array({"string", "null"})}, {"pattern", "^[0-2][0-9]:[0-5][0-9]$"}}},
          {"testo", {{"type", "string"}, {"maxLength", 300}}}}},
        {"required", nlohmann::json::array({"data", "ora", "testo"})},
        {"additionalProperties", false},
    };
    std::string prompt(current_language() == Language::it ? kReminderPromptIt : kReminderPromptEn);
    std::int64_t offset = 0;
    bool first = true;
    // offset is not changed in this loop, which ends when next_calendar_line has no further line
    // to give. The rows start from today because the prompt calls the first row today and the
    // second tomorrow.
    while (const auto line = next_calendar_line(today, offset, 14)) {
        // The prompt already ends with a line break, so one is added before each row except the
        // first, and none follows the last.
        if (!first) prompt += '\n';
        prompt += *line;
        first = false;
    }
    return schema_request_body({{"role", "system"}, {"content", prompt}},
                               {{"role", "user"}, {"content", std::string(message)}}, "promemoria", schema,
                               kReminderAnswerTokens);
}

// The message is taken by value because the coroutine can be suspended while the model answers,
// when a caller's string might be gone. llm is a reference and has to outlive the whole wait.
asio::awaitable<ChatIntent> route_with_model(LlmRuntime& llm, std::string message, bool model_ready) {
    if (!model_ready) co_return intent::Conversation{};
    const std::string cut = router_message(message);
    const auto reply = co_await llm_complete(llm, router_request_body(cut));
    const auto log = log::get("norvik_lib::chat");
    if (!reply) {
        log->warn("chat: intento dal modello: {}", reply.error().display());
        co_return intent::Conversation{};
    }
    // Given the same cut text that the model judged, not the full message. A reply it cannot use
    // is logged and becomes Conversation, so the caller always receives an intent and never an
    // error.
    auto intent = intent_from_label(*reply, cut);
    if (!intent) {
        log->warn("chat: intento dal modello: {}", intent.error().display());
        co_return intent::Conversation{};
    }
    co_return std::move(*intent);
}

// A failed request is logged and gives NotUnderstood. A reply that arrives but cannot be used
// returns the parser's own error without a log line.
asio::awaitable<ReminderOutcome> reminder_from_model(LlmRuntime& llm, std::string message, LocalDateTime now) {
    const auto reply = co_await llm_complete(llm, ask_model_for_reminder(message, now.date));
    if (!reply) {
        log::get("norvik_lib::chat")->warn("chat: promemoria dal modello: {}", reply.error().display());
        co_return NotUnderstood{};
    }
    auto request = parse_model_reminder(*reply, now.date);
    if (!request) co_return request.error();
    // parse_model_reminder compares days only, so a reminder for today at 09:00 passes it even
    // when now is 15:00. The time of day is held against now here, before request is moved out.
    if (!keep_future_candidate({request->text, request->date, request->time}, now)) co_return IntentError::past_date();
    co_return std::move(*request);
}

}  // namespace norvik::chat
