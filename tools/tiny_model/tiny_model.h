#pragma once

// A tiny llama-architecture model with random weights, for tests that need a real llama-server
// to load something in well under a second. Its answers are noise, but every text tokenizes
// (one token per byte), its chat template (ChatML) turns messages into a prompt, its answers are
// printable ASCII, and grammar-constrained answers are valid JSON that ends well within 1024
// tokens, even for schemas without length limits. Expect plain answers at low temperature to be
// runs of quotes and brackets that stop only at max_tokens; at temperature 0.8 and above they
// mostly end by themselves. The same bytes come out on every run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::tiny_model {

// Vocabulary: token id b (0..255) is the byte b; the three control tokens follow.
inline constexpr std::int32_t byte_token_count = 256;
inline constexpr std::int32_t token_end_of_text = 256;  // "<|endoftext|>": beginning of text, padding
inline constexpr std::int32_t token_im_start = 257;     // "<|im_start|>"
inline constexpr std::int32_t token_im_end = 258;       // "<|im_end|>": end of a turn, end of generation
inline constexpr std::int32_t vocabulary_size = 259;

// Hyper-parameters, small enough for a load in milliseconds.
inline constexpr std::uint32_t embedding_length = 64;
inline constexpr std::uint32_t block_count = 2;
inline constexpr std::uint32_t head_count = 4;
inline constexpr std::uint32_t head_count_kv = 2;
inline constexpr std::uint32_t feed_forward_length = 128;
inline constexpr std::uint32_t context_length = 8192;

// The whole GGUF file.
[[nodiscard]] std::string tiny_model_bytes();

[[nodiscard]] std::expected<void, std::string> write_tiny_model(const std::filesystem::path& path);

}  // namespace norvik::tiny_model
