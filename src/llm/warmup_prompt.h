#pragma once
// The warm-up's request made to fit the model's context: a server refuses a
// prompt longer than its context, and a refused warm-up would send the run
// to the processor for nothing.
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "llm/llm_runtime.h"

namespace norvik {

// What the chat template adds around the messages, in tokens.
inline constexpr std::uint64_t kTemplateTokens = 64;

// The tokens the messages of a chat body take, counted by the server (a text
// it cannot count is taken at one token per byte, never fewer than it has),
// plus the template's share.
asio::awaitable<std::uint64_t> prompt_tokens(ServerEndpoint endpoint, const std::string& body);

// The warm-up body built with as much of `text` as fits `context_size` beside
// the answer's `answer_tokens`: cut in proportion at most four times, then
// without any text; none when not even that fits.
asio::awaitable<std::optional<std::string>> fitted_warmup_body(ServerEndpoint endpoint, const WarmupBodyBuilder& build,
                                                               std::string text, std::uint64_t context_size,
                                                               std::uint64_t seed, std::uint32_t answer_tokens);

}  // namespace norvik
