/*
 * Turns each kind of intent failure into a fixed Italian phrase, adding the stored text only for
 * an invalid reply.
 */
#include "chat/intent/intent_error.h"

namespace norvik::chat {

std::string IntentError::display() const {
    switch (kind) {
    case Kind::InvalidReply: return "risposta del modello non valida: " + text;
    case Kind::PastDate: return "la data è già passata";
    case Kind::NothingToDo: return "non c'è niente da fare";
    case Kind::Recurring: return "promemoria ricorrente";
    }
    return {};
}

}  // namespace norvik::chat
