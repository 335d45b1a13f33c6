/*
 * Fits a document into the model's context, asks for the classification and reads the answer. The
 * tokens of the prompt without the document are counted first; what remains after the answer's
 * reserve is the budget to which the text is cut. An error of the model ends the work at once,
 * except one of kind Json, which earns a second request.
 */
#include "llm/classify/classify.h"

#include <fmt/format.h>

#include "core/language.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "llm/classify/parse.h"
#include "llm/classify/prompt.h"

namespace norvik::classify {
namespace {

// 128 bits keep the products in proportional_cut from overflowing 64 bits.
__extension__ using u128 = unsigned __int128;

}  // namespace

std::uint64_t proportional_cut(std::uint64_t chars, std::uint64_t tokens, std::uint64_t budget) {
    if (tokens == 0) return chars;
    // With 24,000 characters, 8,000 tokens and a budget of 6,000 the cut is 17,100 characters,
    // about 5,700 tokens at the same density.
    return static_cast<std::uint64_t>(u128{chars} * budget * 95 / (u128{tokens} * 100));
}

asio::awaitable<std::expected<Classification, ClassifyError>> classify_document(ChatModel& model, std::string file_name,
                                                                               std::string text) {
    const auto logger = log::get("norvik_lib::llm");
    const auto settings = co_await model.prepare();
    if (!settings) co_return std::unexpected(settings.error());

    const Language lang = current_folder_language();
    const std::string fixed_prompt = system_prompt(lang) + "\n" + user_message(lang, file_name, "");
    const auto overhead = co_await model.count_tokens(fixed_prompt);
    if (!overhead) co_return std::unexpected(overhead.error());
    // Even without the document the prompt must leave room in the context:
    // the server refuses a longer one, so it is not sent at all.
    if (*overhead + kTemplateTokens >= settings->context_size) {
        logger->warn("il prompt di {} ({} token) non entra nel contesto del modello ({} token)", file_name, *overhead,
                     settings->context_size);
        co_return std::unexpected(ClassifyError{
            ClassifyErrorKind::Http, fmt::format("il prompt non entra nel contesto del modello ({} token su {})",
                                                 *overhead + kTemplateTokens, settings->context_size)});
    }
    const std::uint64_t reserved = *overhead + kReservedTokens;
    // The check above sets aside only the template margin, so the full reserve can still exceed
    // the context; the test keeps the unsigned subtraction from wrapping.
    const std::uint64_t budget = settings->context_size > reserved ? settings->context_size - reserved : 0;

    text = truncate_for_prompt(trim_unicode(text), kPromptTextChars);
    // Token density varies along a text, so each cut is counted again. After the last pass the cut
    // text is not recounted.
    for (int pass = 0; pass < kMaxTokenCounts; ++pass) {
        const std::uint64_t chars = utf8_length(text);
        const auto tokens = co_await model.count_tokens(text);
        if (!tokens) co_return std::unexpected(tokens.error());
        if (*tokens <= budget) break;
        const std::uint64_t cut = proportional_cut(chars, *tokens, budget);
        // Over budget, the cut is smaller than `chars` unless `chars` is 0, where another pass
        // would gain nothing.
        if (cut >= chars) break;
        logger->info("testo di {} ridotto da {} a {} caratteri ({} token, budget {})", file_name, chars, cut, *tokens, budget);
        text = truncate_for_prompt(text, cut);
    }

    const auto attempt = [&](float temperature) -> asio::awaitable<std::expected<Classification, ClassifyError>> {
        const std::string body = classification_schema(classification_messages(file_name, text), temperature,
                                                       settings->seed, kAnswerTokens);
        const auto answer = co_await model.complete(body, kClassifyTimeLimit);
        if (!answer) co_return std::unexpected(answer.error());
        co_return parse_classification(*answer, file_name);
    };

    auto result = co_await attempt(settings->temperature);
    // Covers an answer that parse_classification refuses and a completion without text. The second
    // result stands, whatever it is.
    if (!result && result.error().kind == ClassifyErrorKind::Json) {
        logger->warn("JSON non valido per {} ({}): riprovo a temperatura 0", file_name, result.error().text);
        result = co_await attempt(0.0f);
    }
    co_return result;
}

}  // namespace norvik::classify
