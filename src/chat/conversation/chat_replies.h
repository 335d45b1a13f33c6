#pragma once
// The chat's fixed sentences and the requests of its writing help: the pet's
// answers to model failures and missing pieces, the help text, and the
// writing assistant's prompts and hints. Each text follows the UI language of
// the moment.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chat/intent/chat_intent.h"
#include "llm/llm_error.h"

namespace norvik::chat {

// An answer to show, or the failure text that ends the turn.
using Reply = std::expected<std::string, std::string>;

// The trimmed answer, "Non mi viene niente da dire…" for an empty one, or the
// failure sentence of the error's kind (logged as "chat: {}").
Reply brain_error_reply(const std::expected<std::string, LlmError>& result);

// The low-memory sentence, or "Mi manca ancora il cervello: lo sto scaricando.".
std::string brain_missing_reply(std::uint64_t total_ram, bool allow_low_ram);

// Examples of what the chat understands.
std::string_view chat_help_text();

// "Non mi viene niente da dire…" / "Ho perso il filo…": an empty answer, and a
// step that failed without a sentence of its own.
std::string_view nothing_to_say_text();
std::string_view lost_thread_text();

// "Va bene, lascio perdere." / "Va bene, smetto di leggere."
std::string_view cancelled_answer_text();
std::string_view stopped_reading_text();
// "Ho perso il filo: riprova tra poco.": a turn that broke off.
std::string_view lost_thread_text();

// True for a refused prompt that did not fit the model's context.
bool is_context_overflow(const LlmError& error);

// The writing help's request: the writing persona and the kind's task; the
// token limit is the chat setting but at least 700.
nlohmann::json writing_request_body(const WritingRequest& request, std::string_view text,
                                    std::uint32_t configured_tokens);

// The hint for a writing request without any text to work on.
std::string_view writing_hint(WritingRequest::Kind kind);

// "Il testo era lungo: ho lavorato sui primi 4000 caratteri."
std::string_view long_text_note();

// The English form of an Italian style phrase ("più formale" gives "more formal").
std::string_view english_style(std::string_view italian);

}  // namespace norvik::chat
