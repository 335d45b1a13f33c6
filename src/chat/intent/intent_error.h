#pragma once
// The failure of the chat's intent readers. Its Italian display texts reach
// only the log; the chat answers each kind with a sentence of its own.
#include <string>

namespace norvik::chat {

struct IntentError {
    enum class Kind { InvalidReply, PastDate, NothingToDo, Recurring };

    Kind kind = Kind::InvalidReply;
    std::string text;  // InvalidReply only

    static IntentError invalid_reply(std::string t) { return {Kind::InvalidReply, std::move(t)}; }
    static IntentError past_date() { return {Kind::PastDate, {}}; }
    static IntentError nothing_to_do() { return {Kind::NothingToDo, {}}; }
    static IntentError recurring() { return {Kind::Recurring, {}}; }

    // "risposta del modello non valida: {}", "la data è già passata",
    // "non c'è niente da fare", "promemoria ricorrente".
    std::string display() const;

    bool operator==(const IntentError&) const = default;
};

}  // namespace norvik::chat
