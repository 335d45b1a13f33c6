#pragma once
// A model that answers from a script and remembers every request, for the
// classification tests; and a helper that runs a coroutine to its end.
#include <deque>
#include <functional>
#include <future>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "core/unicode_text.h"
#include "llm/classify/chat_model.h"

namespace norvik::classify::test {

class ScriptedModel : public ChatModel {
public:
    std::expected<ModelSettings, ClassifyError> settings = ModelSettings{16384, 0.1f, 42};
    // Tokens of a text: by default one per character.
    std::function<std::expected<std::uint64_t, ClassifyError>(const std::string&)> tokens =
        [](const std::string& t) -> std::expected<std::uint64_t, ClassifyError> { return utf8_length(t); };
    std::deque<std::expected<std::string, ClassifyError>> answers;

    std::vector<std::string> counted;
    std::vector<std::string> bodies;
    std::vector<std::chrono::seconds> limits;

    asio::awaitable<std::expected<ModelSettings, ClassifyError>> prepare() override { co_return settings; }

    asio::awaitable<std::expected<std::uint64_t, ClassifyError>> count_tokens(std::string text) override {
        counted.push_back(text);
        co_return tokens(text);
    }

    asio::awaitable<std::expected<std::string, ClassifyError>> complete(std::string body, std::chrono::seconds limit) override {
        bodies.push_back(std::move(body));
        limits.push_back(limit);
        if (answers.empty()) co_return std::unexpected(ClassifyError{ClassifyErrorKind::Http, "nessuna risposta preparata"});
        auto next = std::move(answers.front());
        answers.pop_front();
        co_return next;
    }
};

template <class T>
T run_to_end(asio::awaitable<T> task) {
    asio::io_context io;
    auto future = asio::co_spawn(io, std::move(task), asio::use_future);
    io.run();
    return future.get();
}

}  // namespace norvik::classify::test
