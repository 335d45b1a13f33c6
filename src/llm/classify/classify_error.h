#pragma once
// The error of a classification. Its kinds are the model runtime's, in the same
// order and with the same Italian display texts, so that the runtime's error
// maps onto it one to one where the runtime is plugged in.
#include <string>

namespace norvik::classify {

enum class ClassifyErrorKind { ModelMissing, Start, Http, Timeout, Json, Io };

struct ClassifyError {
    ClassifyErrorKind kind;
    std::string text;  // the detail; empty for ModelMissing

    static ClassifyError json(std::string t) { return {ClassifyErrorKind::Json, std::move(t)}; }

    // "modello mancante", "llama-server non parte: {}", "errore HTTP: {}",
    // "nessuna risposta in tempo: {}", "JSON non valido: {}", "errore di I/O: {}".
    std::string display() const;
};

}  // namespace norvik::classify
