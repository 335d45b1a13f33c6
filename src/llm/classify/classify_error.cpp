/*
 * Builds the display text of an error from its kind and, except for ModelMissing, its detail.
 */
#include "llm/classify/classify_error.h"

namespace norvik::classify {

std::string ClassifyError::display() const {
    switch (kind) {
    case ClassifyErrorKind::ModelMissing: return "modello mancante";
    case ClassifyErrorKind::Start: return "llama-server non parte: " + text;
    case ClassifyErrorKind::Http: return "errore HTTP: " + text;
    case ClassifyErrorKind::Timeout: return "nessuna risposta in tempo: " + text;
    case ClassifyErrorKind::Json: return "JSON non valido: " + text;
    case ClassifyErrorKind::Io: return "errore di I/O: " + text;
    }
    // Reached only by a value outside the enumeration, since each kind returns above.
    return {};
}

}  // namespace norvik::classify
