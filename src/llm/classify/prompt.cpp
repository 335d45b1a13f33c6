/*
 * Builds the request that asks the model to classify one document. classification_messages picks
 * the system prompt of the folder language and pairs it with the file name and the trimmed,
 * shortened text; classification_schema then writes those messages, the answer schema and the
 * sampling settings into one JSON body. Both read the folder language themselves, so they have to
 * run under the same one: otherwise the prompt names category keys that the schema does not allow.
 */
#include "llm/classify/prompt.h"

#include <cmath>

#include <fmt/format.h>

#include "core/text_util.h"
#include "core/unicode_text.h"
#include "llm/classify/prompt_texts.h"

namespace norvik::classify {
namespace {

template <std::size_t N>
std::string join_lines(const std::array<std::string_view, N>& lines) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += '\n';
        out.append(lines[i]);
    }
    return out;
}

std::string json_number(float value) {
    if (!std::isfinite(value)) return "null";
    // Widening to double shows the float's exact value: 0.5 stays 0.5, but 0.1f is written as
    // 0.10000000149011612.
    return nlohmann::json(static_cast<double>(value)).dump();
}

}  // namespace

std::string truncate_for_prompt(std::string_view text, std::uint64_t max_chars) {
    return std::string(utf8_prefix(text, max_chars));
}

const std::string& system_prompt(Language lang) {
    // Both prompts are joined on the first call and kept, so the returned reference stays valid
    // for later requests.
    static const std::string italian = join_lines(kItalianPromptLines);
    static const std::string english = join_lines(kEnglishPromptLines);
    return lang == Language::it ? italian : english;
}

std::string user_message(Language lang, std::string_view file_name, std::string_view text) {
    return fill(lang == Language::it ? "Nome del file: {}\n\nTesto del documento:\n{}" : "File name: {}\n\nDocument text:\n{}",
                {file_name, text});
}

nlohmann::json classification_messages(std::string_view file_name, std::string_view text) {
    const Language lang = current_folder_language();
    // Trimmed before the cut, so that leading blanks do not use up the 6,000 characters.
    const std::string cut = truncate_for_prompt(trim_unicode(text), kPromptTextChars);
    return nlohmann::json::array({
        {{"role", "system"}, {"content", system_prompt(lang)}},
        {{"role", "user"}, {"content", user_message(lang, file_name, cut)}},
    });
}

std::string answer_schema(Language lang) {
    std::string schema(kAnswerSchema);
    if (lang == Language::en) {
        // The Italian list must occur in the schema byte for byte: without a match find gives npos
        // and replace throws std::out_of_range.
        const std::size_t at = schema.find(kItalianCategoryList);
        schema.replace(at, kItalianCategoryList.size(), kEnglishCategoryList);
    }
    return schema;
}

std::string classification_schema(const nlohmann::json& messages, float temperature, std::uint64_t seed,
                                  std::uint32_t max_tokens) {
    // Invalid UTF-8 in the file name or text becomes U+FFFD here; with the default handler dump
    // would throw.
    const std::string written = messages.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Doubled braces are literal ones for fmt. The messages and the schema go in as arguments, so
    // their own braces are not read as placeholders.
    return fmt::format(
        R"({{"messages":{},"response_format":{{"type":"json_schema","json_schema":{{"name":"{}","strict":true,"schema":{}}}}},)"
        R"("temperature":{},"seed":{},"max_tokens":{},"cache_prompt":true,"stream":false}})",
        written, kSchemaName, answer_schema(current_folder_language()), json_number(temperature), seed, max_tokens);
}

}  // namespace norvik::classify
