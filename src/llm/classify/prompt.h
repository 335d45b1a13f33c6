#pragma once
// What is sent to the model to classify one document: the system prompt and the
// user message in the folder language, and the body of a schema-constrained chat
// completion with the answer schema inside it.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/language.h"

namespace norvik::classify {

inline constexpr std::uint64_t kPromptTextChars = 6000;
inline constexpr std::string_view kSchemaName = "classificazione";

// The first max_chars characters, never a partial UTF-8 sequence.
std::string truncate_for_prompt(std::string_view text, std::uint64_t max_chars);

const std::string& system_prompt(Language lang);

// "Nome del file: {}\n\nTesto del documento:\n{}" / "File name: {}\n\nDocument text:\n{}", the text as given.
std::string user_message(Language lang, std::string_view file_name, std::string_view text);

// The system and user messages in the folder language; the text is trimmed and cut to 6,000 characters.
nlohmann::json classification_messages(std::string_view file_name, std::string_view text);

// The answer schema of a folder language, as text.
std::string answer_schema(Language lang);

// The whole request body, written compactly with its members in a fixed order and the
// schema inserted as it is.
std::string classification_schema(const nlohmann::json& messages, float temperature, std::uint64_t seed,
                                  std::uint32_t max_tokens);

}  // namespace norvik::classify
