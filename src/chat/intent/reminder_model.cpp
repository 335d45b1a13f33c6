#include "chat/intent/reminder_model.h"

#include <nlohmann/json.hpp>

#include "chat/intent/date_words.h"
#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "llm/requests.h"

namespace norvik::chat {
namespace {

constexpr std::string_view kPromptIt =
    "Estrai un promemoria dalla frase dell'utente e rispondi solo con il JSON.\n"
    "- data: il giorno in formato AAAA-MM-GG, scelto dalla tabella qui sotto (la prima riga è oggi, la seconda "
    "domani). Per una data più lontana scrivila nello stesso formato; senza anno vale la prossima volta che arriva.\n"
    "- ora: l'ora in formato HH:MM a 24 ore (\"alle 9\" = 09:00, \"alle 3 del pomeriggio\" = 15:00, \"di sera alle "
    "8\" = 20:00), null se non c'è un'ora.\n"
    "- testo: la cosa da ricordare, breve, senza la data, senza l'ora e senza \"ricordami di\" (per esempio "
    "\"chiamare Ferlini\"), nella lingua dell'utente.\n"
    "\n"
    "Tabella dei giorni:\n";

constexpr std::string_view kPromptEn =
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

nlohmann::json ask_model_for_reminder(std::string_view message, const Date& today) {
    const nlohmann::json schema = {
        {"type", "object"},
        {"properties",
         {{"data", {{"type", "string"}, {"format", "date"}}},
          {"ora", {{"type", nlohmann::json::array({"string", "null"})}, {"pattern", "^[0-2][0-9]:[0-5][0-9]$"}}},
          {"testo", {{"type", "string"}, {"maxLength", 300}}}}},
        {"required", nlohmann::json::array({"data", "ora", "testo"})},
        {"additionalProperties", false},
    };
    std::string prompt(current_language() == Language::it ? kPromptIt : kPromptEn);
    std::int64_t offset = 0;
    bool first = true;
    while (const auto line = next_calendar_line(today, offset, 14)) {
        if (!first) prompt += '\n';
        prompt += *line;
        first = false;
    }
    return schema_request_body({{"role", "system"}, {"content", prompt}},
                               {{"role", "user"}, {"content", std::string(message)}}, "promemoria", schema,
                               kReminderAnswerTokens);
}

std::expected<ReminderRequest, IntentError> parse_model_reminder(std::string_view reply, const Date& today) {
    auto value = json_object_in_reply(reply);
    if (!value) return std::unexpected(value.error());
    const auto bad_date = IntentError::invalid_reply("data non valida");
    if (!value->is_object()) return std::unexpected(bad_date);
    const auto data = value->find("data");
    if (data == value->end() || !data->is_string()) return std::unexpected(bad_date);
    const auto date = parse_iso_date(trim_unicode(data->get_ref<const std::string&>()));
    if (!date) return std::unexpected(bad_date);

    std::optional<TimeOfDay> time;
    if (const auto ora = value->find("ora"); ora != value->end() && !ora->is_null()) {
        if (!ora->is_string()) return std::unexpected(IntentError::invalid_reply("ora non valida: " + ora->dump()));
        const std::string& raw = ora->get_ref<const std::string&>();
        const std::string_view trimmed = trim_unicode(raw);
        if (!trimmed.empty() && trimmed != "null") {
            time = parse_clock_time(trimmed);
            if (!time) return std::unexpected(IntentError::invalid_reply("ora non valida: " + raw));
        }
    }
    const auto testo = value->find("testo");
    const std::string raw_text = testo != value->end() && testo->is_string() ? testo->get<std::string>() : std::string();
    auto text = finish_reminder_text(raw_text);
    if (!text) return std::unexpected(text.error());
    if (*date < today) return std::unexpected(IntentError::past_date());
    return ReminderRequest{std::move(*text), time, *date};
}

asio::awaitable<ReminderOutcome> reminder_from_model(LlmRuntime& llm, std::string message, LocalDateTime now) {
    const auto reply = co_await llm_complete(llm, ask_model_for_reminder(message, now.date));
    if (!reply) {
        log::get("norvik_lib::chat")->warn("chat: promemoria dal modello: {}", reply.error().display());
        co_return NotUnderstood{};
    }
    auto request = parse_model_reminder(*reply, now.date);
    if (!request) co_return request.error();
    if (!keep_future_candidate({request->text, request->date, request->time}, now)) co_return IntentError::past_date();
    co_return std::move(*request);
}

}  // namespace norvik::chat
