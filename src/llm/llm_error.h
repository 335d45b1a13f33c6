#pragma once
// The one error of the model runtime. Its display texts are Italian; callers
// put them into the pet's messages and the log.
#include <string>
#include <variant>

#include "core/io_error.h"

namespace norvik {

struct LlmError {
    enum class Kind { ModelMissing, Start, Http, Timeout, Json, Io };

    Kind kind = Kind::ModelMissing;
    std::string text;  // empty for ModelMissing; the system message for Io
    IoError io{};      // only for Io

    static LlmError model_missing() { return {Kind::ModelMissing, {}, {}}; }
    static LlmError start(std::string t) { return {Kind::Start, std::move(t), {}}; }
    static LlmError http(std::string t) { return {Kind::Http, std::move(t), {}}; }
    static LlmError timeout(std::string t) { return {Kind::Timeout, std::move(t), {}}; }
    static LlmError json(std::string t) { return {Kind::Json, std::move(t), {}}; }
    static LlmError io_error(IoError e) { return {Kind::Io, e.message, std::move(e)}; }

    // "modello mancante", "llama-server non parte: {}", "errore HTTP: {}",
    // "nessuna risposta in tempo: {}", "JSON non valido: {}", "errore di I/O: {}".
    std::string display() const;
};

}  // namespace norvik
