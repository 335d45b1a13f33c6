#include "tiny_model/tiny_model.h"

#include "tiny_model/gguf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

namespace norvik::tiny_model {

namespace {

constexpr std::uint32_t head_dimension = embedding_length / head_count;
constexpr std::uint64_t weight_seed = 0x4e6f7276696b0001ULL;

// ChatML: the role markers are control tokens, so the model's own end-of-turn token ends an answer.
constexpr std::string_view chat_template =
    "{%- for message in messages -%}"
    "{{- '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>\\n' -}}"
    "{%- endfor -%}"
    "{%- if add_generation_prompt -%}"
    "{{- '<|im_start|>assistant\\n' -}}"
    "{%- endif -%}";

// SplitMix64: fully specified, so the weights (and the file) are identical on every platform,
// unlike the standard library's distributions.
class WeightStream {
public:
    explicit WeightStream(std::uint64_t seed) : state_(seed) {}

    // Uniform in [-scale, scale).
    float next(float scale) {
        state_ += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        const float unit = static_cast<float>(z >> 40) / static_cast<float>(1ULL << 24);
        return (2.0f * unit - 1.0f) * scale;
    }

    // A [inputs x outputs] matrix whose products keep roughly unit variance.
    std::vector<float> matrix(std::uint64_t inputs, std::uint64_t outputs) {
        const float scale = std::sqrt(3.0f / static_cast<float>(inputs));
        std::vector<float> values(inputs * outputs);
        for (auto& value : values) {
            value = next(scale);
        }
        return values;
    }

private:
    std::uint64_t state_;
};

std::vector<float> ones(std::uint64_t count) { return std::vector<float>(count, 1.0f); }

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Byte-level BPE spells each byte as a printable character: printable Latin-1 bytes stand for
// themselves, the others are moved in order to U+0100 onwards.
std::vector<std::string> byte_tokens() {
    const auto printable = [](std::uint32_t byte) {
        return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
    };
    std::vector<std::string> tokens(byte_token_count);
    std::uint32_t moved = 0;
    for (std::uint32_t byte = 0; byte < byte_token_count; ++byte) {
        append_utf8(tokens[byte], printable(byte) ? byte : 0x100 + moved++);
    }
    return tokens;
}

void add_vocabulary(GgufWriter& writer) {
    constexpr std::int32_t normal = 1;
    constexpr std::int32_t control = 3;

    auto tokens = byte_tokens();
    tokens.emplace_back("<|endoftext|>");
    tokens.emplace_back("<|im_start|>");
    tokens.emplace_back("<|im_end|>");
    std::vector<std::int32_t> types(byte_token_count, normal);
    types.resize(vocabulary_size, control);

    writer.add_string("tokenizer.ggml.model", "gpt2");
    writer.add_string("tokenizer.ggml.pre", "default");
    writer.add_string_array("tokenizer.ggml.tokens", tokens);
    writer.add_i32_array("tokenizer.ggml.token_type", types);
    // No merges: every byte stays its own token, so any text tokenizes.
    writer.add_string_array("tokenizer.ggml.merges", {});
    writer.add_u32("tokenizer.ggml.bos_token_id", token_end_of_text);
    writer.add_u32("tokenizer.ggml.eos_token_id", token_im_end);
    writer.add_u32("tokenizer.ggml.padding_token_id", token_end_of_text);
    writer.add_bool("tokenizer.ggml.add_bos_token", false);
    writer.add_string("tokenizer.chat_template", std::string(chat_template));
}

void add_hyper_parameters(GgufWriter& writer) {
    writer.add_string("general.architecture", "llama");
    writer.add_string("general.name", "norvik-tiny-test");
    writer.add_u32("general.file_type", 0);  // all tensors F32
    writer.add_u32("llama.vocab_size", vocabulary_size);
    writer.add_u32("llama.context_length", context_length);
    writer.add_u32("llama.embedding_length", embedding_length);
    writer.add_u32("llama.block_count", block_count);
    writer.add_u32("llama.feed_forward_length", feed_forward_length);
    writer.add_u32("llama.attention.head_count", head_count);
    writer.add_u32("llama.attention.head_count_kv", head_count_kv);
    writer.add_u32("llama.rope.dimension_count", head_dimension);
    writer.add_f32("llama.rope.freq_base", 10000.0f);
    writer.add_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
}

// Random bytes would make answers invalid UTF-8, which llama-server's chat parser rejects, and
// plain noise never closes a JSON string at low temperature, so grammar-constrained answers would
// run into max_tokens. The model is therefore steered through a bias channel: residual dimension
// 0 holds a constant in every token embedding, no layer writes to it, and the output matrix reads
// it as a per-token bias. Only printable ASCII, the line break and the end-of-turn token can come
// out; the quote, the closing brackets and the end of turn are favoured, so strings, arrays and
// objects end soon and answers stop by themselves.
constexpr std::uint64_t bias_dimension = 0;
constexpr float bias_channel_value = 8.0f;

// Weights on the bias channel, which the final norm scales to about 3.5: 1.5 is some 5 logits.
float output_bias(std::int32_t token) {
    switch (token) {
        case '"':
            return 1.5f;
        case token_im_end:
            return 1.2f;
        case '}':
        case ']':
            return 1.0f;
        case '\n':
            return 0.0f;
        default:
            return token >= 0x20 && token <= 0x7E ? 0.0f : -30.0f;
    }
}

std::vector<float> token_embeddings(WeightStream& weights, std::uint64_t n_embd, std::uint64_t n_vocab) {
    auto values = weights.matrix(n_embd, n_vocab);
    for (std::uint64_t token = 0; token < n_vocab; ++token) {
        values[token * n_embd + bias_dimension] = bias_channel_value;
    }
    return values;
}

std::vector<float> output_matrix(WeightStream& weights, std::uint64_t n_embd, std::uint64_t n_vocab) {
    auto values = weights.matrix(n_embd, n_vocab);
    for (std::uint64_t token = 0; token < n_vocab; ++token) {
        values[token * n_embd + bias_dimension] = output_bias(static_cast<std::int32_t>(token));
    }
    return values;
}

// A layer's projection back into the residual stream, leaving the bias channel untouched.
std::vector<float> residual_projection(WeightStream& weights, std::uint64_t inputs, std::uint64_t n_embd) {
    auto values = weights.matrix(inputs, n_embd);
    std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(bias_dimension * inputs), inputs, 0.0f);
    return values;
}

void add_tensors(GgufWriter& writer) {
    WeightStream weights(weight_seed);
    const std::uint64_t n_embd = embedding_length;
    const std::uint64_t n_vocab = vocabulary_size;
    const std::uint64_t n_ff = feed_forward_length;
    const std::uint64_t n_kv = std::uint64_t{head_count_kv} * head_dimension;

    // Matrices are {inputs, outputs}: row r of the data holds the weights of output r.
    writer.add_tensor_f32("token_embd.weight", {n_embd, n_vocab}, token_embeddings(weights, n_embd, n_vocab));
    writer.add_tensor_f32("output_norm.weight", {n_embd}, ones(n_embd));
    writer.add_tensor_f32("output.weight", {n_embd, n_vocab}, output_matrix(weights, n_embd, n_vocab));
    for (std::uint32_t layer = 0; layer < block_count; ++layer) {
        const std::string prefix = "blk." + std::to_string(layer) + ".";
        writer.add_tensor_f32(prefix + "attn_norm.weight", {n_embd}, ones(n_embd));
        writer.add_tensor_f32(prefix + "attn_q.weight", {n_embd, n_embd}, weights.matrix(n_embd, n_embd));
        writer.add_tensor_f32(prefix + "attn_k.weight", {n_embd, n_kv}, weights.matrix(n_embd, n_kv));
        writer.add_tensor_f32(prefix + "attn_v.weight", {n_embd, n_kv}, weights.matrix(n_embd, n_kv));
        writer.add_tensor_f32(prefix + "attn_output.weight", {n_embd, n_embd},
                              residual_projection(weights, n_embd, n_embd));
        writer.add_tensor_f32(prefix + "ffn_norm.weight", {n_embd}, ones(n_embd));
        writer.add_tensor_f32(prefix + "ffn_gate.weight", {n_embd, n_ff}, weights.matrix(n_embd, n_ff));
        writer.add_tensor_f32(prefix + "ffn_down.weight", {n_ff, n_embd}, residual_projection(weights, n_ff, n_embd));
        writer.add_tensor_f32(prefix + "ffn_up.weight", {n_embd, n_ff}, weights.matrix(n_embd, n_ff));
    }
}

GgufWriter tiny_model_writer() {
    GgufWriter writer;
    add_hyper_parameters(writer);
    add_vocabulary(writer);
    add_tensors(writer);
    return writer;
}

}  // namespace

std::string tiny_model_bytes() { return tiny_model_writer().serialize(); }

std::expected<void, std::string> write_tiny_model(const std::filesystem::path& path) {
    return tiny_model_writer().write_file(path);
}

}  // namespace norvik::tiny_model
