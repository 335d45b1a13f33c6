#pragma once
// The narrow view of the model runtime that a classification needs. The runtime
// (the llama-server process and its requests) implements it; the classification
// never talks to the server any other way, and tests put scripted models in its place.
// Every call is made while the caller holds the runtime's single request permit.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "llm/classify/classify_error.h"

namespace norvik::classify {

// The values the server runs with, read when a classification starts.
struct ModelSettings {
    std::uint64_t context_size = 0;  // tokens of the active model's context
    float temperature = 0.1f;
    std::uint64_t seed = 42;
};

class ChatModel {
public:
    virtual ~ChatModel() = default;

    // A usable server, started or restarted as needed.
    virtual asio::awaitable<std::expected<ModelSettings, ClassifyError>> prepare() = 0;

    // The number of tokens of a text (the server's /tokenize).
    virtual asio::awaitable<std::expected<std::uint64_t, ClassifyError>> count_tokens(std::string text) = 0;

    // One chat completion with the given JSON body, within the time limit; the
    // content of the first choice's message. A completion without a text content
    // is a Json error.
    virtual asio::awaitable<std::expected<std::string, ClassifyError>> complete(std::string body,
                                                                               std::chrono::seconds limit) = 0;
};

}  // namespace norvik::classify
