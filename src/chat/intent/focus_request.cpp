/*
 * Recognises a request for the focus timer, reads its length and words the answer.
 * is_focus_request is the gate: it passes a message on to parse_focus_request only when a focus
 * word and a fitting beginning are both there. parse_focus_request can also be called alone, once
 * something else has settled that the message is about the timer. focus_minutes then turns the
 * request into a length within limits, and focus_reply expects that length.
 */
#include "chat/intent/focus_request.h"

#include <algorithm>

#include "chat/intent/date_words.h"
#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/money.h"

namespace norvik::chat {
namespace {

bool is_hour_unit(std::string_view w) { return is_one_of(w, {"h", "hr", "hrs", "ora", "ore", "hour", "hours"}); }
bool is_minute_unit(std::string_view w) { return is_one_of(w, {"m", "min", "mins", "minuto", "minuti", "minute", "minutes"}); }
bool is_other_unit(std::string_view w) {
    return is_one_of(w, {"s", "sec", "secs", "second", "seconds", "secondo", "secondi", "day", "days", "giorno", "giorni",
                       "week", "weeks", "settimana", "settimane", "mese", "mesi", "month", "months"});
}

std::string_view at(const Words& v, std::size_t i) { return i < v.size() ? v[i] : std::string_view{}; }

// Minutes added by the words after an hour unit ("e mezza", "and a quarter", "e 10").
std::uint32_t hour_additions(const Words& v, std::size_t after) {
    const std::string_view link = at(v, after);
    const std::string_view a = at(v, after + 1);
    const std::string_view b = at(v, after + 2);
    const auto small_number = [](std::string_view w) -> std::uint32_t {
        const auto n = number_word(w);
        // Sixty or more is not an addition to an hour and counts as none.
        return n && *n >= 1 && *n <= 59 ? *n : 0;
    };
    if (link == "e") {
        if (a == "mezza" || a == "mezzo") return 30;
        if (a == "un" && b == "quarto") return 15;
        // Without this, number_word would turn an article into one extra minute.
        if (a == "un" || a == "uno" || a == "una") return 0;
        return small_number(a);
    }
    if (link == "and") {
        if (a == "a" && b == "quarter") return 15;
        if (a == "a" && b == "half") return 30;
        return small_number(a);
    }
    return 0;
}

}  // namespace

// A focus word alone is not enough: a question that only mentions the timer and opens with some
// other word is not taken for a command.
std::optional<FocusRequest> is_focus_request(std::string_view t, const Words& w) {
    if (w.empty()) return std::nullopt;
    const bool focus_word = std::any_of(w.begin(), w.end(), [](std::string_view word) {
        return is_one_of(word, {"timer", "focus", "pomodoro", "focusing", "concentrate", "concentrarmi", "concentrarsi",
                              "concentration", "concentrazione"});
    });
    if (!focus_word) return std::nullopt;
    const bool starts = first_phrase_prefix(
        t, {"concentrazione", "concentrarmi", "concentrarsi", "pomodoro", "timer", "focus", "concentrate",
            "concentration", "focusing", "avvia", "inizia", "iniziamo", "comincia", "cominciamo", "parti", "partiamo",
            "fai", "facciamo", "attiva", "metti", "mettiamo", "imposta", "ferma", "fermati", "fermalo", "basta",
            "interrompi", "stop", "termina", "spegni", "annulla", "chiudi", "finisci", "smetti", "una", "un", "modalita",
            "sessione", "ancora", "start", "begin", "let's", "lets", "run", "set", "end", "cancel", "quit", "finish",
            "enough", "a", "an", "another", "new", "session", "mode", "turn", "switch"}).has_value();
    if (!starts) return std::nullopt;
    return parse_focus_request(w, t);
}

// A stop word anywhere wins, even beside a duration: "stop 25 minuti" is a stop. Otherwise the
// scan goes from left to right and the first usable duration ends it.
FocusRequest parse_focus_request(const Words& words, std::string_view text) {
    const bool stop = std::any_of(words.begin(), words.end(), [](std::string_view word) {
        return is_one_of(word, {"end", "off", "stop", "quit", "ferma", "basta", "spegni", "chiudi", "smetti", "cancel",
                              "finish", "enough", "fermati", "fermalo", "termina", "annulla", "finisci", "smettila",
                              "interrompi", "interrompila"});
    });
    if (stop) return {FocusRequest::Kind::Stop, 0};

    // `text` may be the raw message, so it is normalised here whatever the caller did to `words`.
    const std::string normal = normalize_for_intent(text);
    const Words v = split_words(normal);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::string_view word = v[k];
        bool half = false;
        std::uint32_t number = 0;
        std::size_t unit_at = k + 1;
        if (word == "mezz") {
            half = true;
        } else if (word == "half" && at(v, k + 1) == "an") {
            half = true;
            // In "half an hour" the unit stands two words on, not one.
            unit_at = k + 2;
        } else if ((word == "a" || word == "an") && is_hour_unit(at(v, k + 1))) {
            number = 1;
        } else if (const auto n = number_word(word)) {
            number = *n;
        } else {
            continue;
        }
        // A number after one of these is a time of day, not a length: in "alle 10 per 25 minuti"
        // the 10 is skipped and 25 is used.
        if (k > 0 && is_one_of(v[k - 1], {"le", "at", "by", "ore", "all", "alle", "from", "dalle", "verso", "around"})) {
            continue;
        }
        const std::string_view unit = at(v, unit_at);
        std::uint32_t minutes = 0;
        if (is_hour_unit(unit)) {
            // number_word stays below 1000, so the product fits easily.
            minutes = half ? 30 : number * 60;
            minutes += hour_additions(v, unit_at + 1);
        } else if (is_minute_unit(unit)) {
            minutes = half ? 0 : number;
        } else if (is_other_unit(unit)) {
            // A length in seconds, days or longer units is not converted; the configured one is
            // used and later numbers are not looked at.
            return {FocusRequest::Kind::StartConfigured, 0};
        } else if (!half && !is_one_of(word, {"un", "uno", "una", "a", "an"})) {
            minutes = number;
        }
        // Zero never leaves as StartMinutes, so "0 minuti" lets the scan continue.
        if (minutes != 0) return {FocusRequest::Kind::StartMinutes, minutes};
    }
    return {FocusRequest::Kind::StartConfigured, 0};
}

// The limits hold for both sources: a request for 240 minutes becomes 180, and a configured 0
// becomes 1.
std::uint32_t focus_minutes(const FocusRequest& request, std::uint32_t configured) {
    const std::uint32_t minutes = request.kind == FocusRequest::Kind::StartMinutes ? request.minutes : configured;
    return std::clamp<std::uint32_t>(minutes, 1, 180);
}

// The length shown is `minutes`, not request.minutes, which may lie outside the limits.
// `was_running` matters only for a stop.
std::string focus_reply(const FocusRequest& request, std::uint32_t minutes, bool was_running) {
    if (request.kind == FocusRequest::Kind::Stop) {
        return std::string(was_running ? pick("Va bene, interrompo la concentrazione.", "All right, I'm stopping the focus session.")
                                       : pick("Non c'è nessuna concentrazione in corso.", "There's no focus session running."));
    }
    return std::string(pick("Concentrazione: ", "Focus: ")) + format_minutes(minutes) +
           std::string(pick(". Io leggo qui accanto.", ". I'll be reading right here."));
}

}  // namespace norvik::chat
