#pragma once
// The HTTP conversation with the running model server: token counts, chat
// completions as one answer, bound to a JSON schema, or streamed in pieces.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "llm/llm_error.h"
#include "llm/llm_runtime.h"

namespace norvik {

using namespace std::chrono_literals;

inline constexpr auto kTokenizeTimeLimit = 30s;
inline constexpr auto kCompletionTimeLimit = 180s;
inline constexpr std::size_t kErrorBodyChars = 300;

// Coroutines here take their arguments by value: a caller's temporaries end
// before the request does.

// One chat completion request; the whole answer as JSON.
asio::awaitable<std::expected<nlohmann::json, LlmError>> post_json(ServerEndpoint endpoint, std::string body,
                                                                   std::chrono::milliseconds time_limit);

// Tokens of `text` as the loaded model counts them.
asio::awaitable<std::expected<std::uint64_t, LlmError>> count_tokens(ServerEndpoint endpoint, std::string text);

// post_json, then the first choice's message content.
asio::awaitable<std::expected<std::string, LlmError>> parse_chat_answer(ServerEndpoint endpoint,
                                                                        std::string body,
                                                                        std::chrono::milliseconds time_limit);

// {"cache_prompt":true,"max_tokens":..,"messages":..,"stream":true,"temperature":..}
nlohmann::json chat_request_body(const nlohmann::json& messages, std::uint32_t max_tokens, float temperature);

// A non-streamed answer held to `schema` at temperature 0.
nlohmann::json schema_request_body(const nlohmann::json& system_message, const nlohmann::json& user_message,
                                   std::string_view name, const nlohmann::json& schema, std::uint32_t max_tokens);

// One non-streamed completion with the permit and the runtime's bookkeeping.
asio::awaitable<std::expected<std::string, LlmError>> llm_complete(LlmRuntime& rt, nlohmann::json body);

// One streamed completion: each piece is appended to `buffer` and passed to
// `sink` as it arrives. The caller holds the permit.
asio::awaitable<std::expected<void, LlmError>> stream_chat_completion(
    LlmRuntime& rt, nlohmann::json body, std::string& buffer, std::function<void(std::string_view)> sink);

// What one stream payload means; exposed for tests.
struct StreamEvent {
    enum class Kind { Done, Piece, Error } kind = Kind::Piece;
    std::string text;  // the piece (possibly empty), or the error text
    bool cut_by_length = false;
};
StreamEvent interpret_stream_payload(std::string_view payload);

// "503 Service Unavailable: <first 300 characters>"; exposed for tests.
std::string http_status_error(long status, std::string_view body);

}  // namespace norvik
