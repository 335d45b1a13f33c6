#pragma once
// Classifying one document: its text fitted into the model's context, the
// schema-constrained request, the answer read into a Classification, and one
// retry at temperature 0 when the answer is not valid classification JSON.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "llm/classify/analysis.h"
#include "llm/classify/chat_model.h"
#include "llm/classify/classify_error.h"

namespace norvik::classify {

inline constexpr std::uint64_t kReservedTokens = 1264;  // the answer's 1,200 and a margin
inline constexpr std::uint32_t kAnswerTokens = 1200;
// The margin for what the chat template adds around the messages.
inline constexpr std::uint64_t kTemplateTokens = kReservedTokens - kAnswerTokens;
inline constexpr std::chrono::seconds kClassifyTimeLimit{300};
inline constexpr int kMaxTokenCounts = 4;

// Called while the caller holds the runtime's request permit: the counts, the
// request and its retry are never interleaved with another request. A context
// too small even for the prompt without the document sends nothing: an Http
// error says so.
asio::awaitable<std::expected<Classification, ClassifyError>> classify_document(ChatModel& model, std::string file_name,
                                                                               std::string text);

// The cut that brings a text of `chars` characters and `tokens` tokens to 95 % of `budget` tokens.
std::uint64_t proportional_cut(std::uint64_t chars, std::uint64_t tokens, std::uint64_t budget);

}  // namespace norvik::classify
