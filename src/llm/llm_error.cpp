/*
 * Turns an LlmError into its Italian message, chosen by kind, with the stored text filled in
 * except for a missing model.
 */
#include "llm/llm_error.h"

#include "core/text_util.h"

namespace norvik {

std::string LlmError::display() const {
    switch (kind) {
        case Kind::ModelMissing: return "modello mancante";
        case Kind::Start: return fill("llama-server non parte: {}", {text});
        case Kind::Http: return fill("errore HTTP: {}", {text});
        case Kind::Timeout: return fill("nessuna risposta in tempo: {}", {text});
        case Kind::Json: return fill("JSON non valido: {}", {text});
        case Kind::Io: return fill("errore di I/O: {}", {text});
    }
    // Reached only by a value outside the enum.
    return {};
}

}  // namespace norvik
