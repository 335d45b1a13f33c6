/*
 * Builds the warm-up request and shortens its sample text until prompt and answer fit the context
 * together. Each pass builds a whole body, has the tokens of its messages counted through the
 * server, and then either returns that body or cuts the text for the next pass. A count that fails
 * is replaced by the text's length in bytes, so counting never stops the work.
 */
#include "llm/warmup_prompt.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/unicode_text.h"
#include "llm/requests.h"

namespace norvik {
namespace {

constexpr int kMostCuts = 4;
constexpr std::string_view kSampleName = "prova.txt";

asio::awaitable<std::uint64_t> text_tokens(ServerEndpoint endpoint, std::string text) {
    const std::uint64_t bytes = text.size();
    auto counted = co_await count_tokens(std::move(endpoint), std::move(text));
    co_return counted ? *counted : bytes;
}

}  // namespace

asio::awaitable<std::uint64_t> prompt_tokens(ServerEndpoint endpoint, const std::string& body) {
    // Parsing without exceptions turns malformed JSON into a value that is no object. Such a body
    // is charged one token per byte: 300 bytes count as 64 + 300 = 364.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    std::uint64_t total = kTemplateTokens;
    const auto messages = parsed.is_object() ? parsed.find("messages") : parsed.end();
    if (!parsed.is_object() || messages == parsed.end() || !messages->is_array()) co_return total + body.size();
    for (const auto& message : *messages) {
        const auto content = message.is_object() ? message.find("content") : message.end();
        if (message.is_object() && content != message.end() && content->is_string()) {
            total += co_await text_tokens(endpoint, content->get<std::string>());
        }
    }
    co_return total;
}

asio::awaitable<std::optional<std::string>> fitted_warmup_body(ServerEndpoint endpoint, const WarmupBodyBuilder& build,
                                                               std::string text, std::uint64_t context_size,
                                                               std::uint64_t seed, std::uint32_t answer_tokens) {
    // Passes 0 to 3 may cut, pass 4 drops whatever text is left, and pass 5 tries the body without
    // text.
    for (int pass = 0; pass <= kMostCuts + 1; ++pass) {
        std::string body = build(kSampleName, text, 0.0f, seed, answer_tokens);
        const std::uint64_t needed = co_await prompt_tokens(endpoint, body) + answer_tokens;
        if (needed <= context_size) co_return body;
        if (text.empty()) break;
        if (pass >= kMostCuts) {
            text.clear();
            continue;
        }
        // The text loses its share of what is over, at its own tokens per character, and 5 % more.
        const std::uint64_t over = needed - context_size;
        const std::uint64_t tokens = co_await text_tokens(endpoint, text);
        const std::uint64_t chars = utf8_length(text);
        const std::uint64_t keep_tokens = tokens > over ? tokens - over : 0;
        // With 1000 characters, 500 tokens and 100 over, 400 tokens may stay: 1000 * 400 * 95 /
        // (500 * 100) keeps 760 characters.
        const std::uint64_t keep = tokens == 0 ? 0 : chars * keep_tokens * 95 / (tokens * 100);
        text = std::string(utf8_prefix(text, keep < chars ? keep : chars - 1));
    }
    log::get("norvik_lib::llm")->warn("warm-up saltato: il prompt non entra nel contesto del modello ({} token)",
                                      context_size);
    co_return std::nullopt;
}

}  // namespace norvik
