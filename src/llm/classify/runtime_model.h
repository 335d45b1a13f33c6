#pragma once
// The classification's view of the model runtime: the running llama-server,
// its token counts and its completions.
#include "llm/classify/chat_model.h"
#include "llm/llm_runtime.h"

namespace norvik::classify {

// Used inside one use of the model (ModelUse): the caller holds the permit.
class RuntimeChatModel final : public ChatModel {
public:
    explicit RuntimeChatModel(LlmRuntime& runtime) : runtime_(runtime) {}

    asio::awaitable<std::expected<ModelSettings, ClassifyError>> prepare() override;
    asio::awaitable<std::expected<std::uint64_t, ClassifyError>> count_tokens(std::string text) override;
    asio::awaitable<std::expected<std::string, ClassifyError>> complete(
        std::string body, std::chrono::seconds limit) override;

private:
    LlmRuntime& runtime_;
    std::optional<ServerEndpoint> endpoint_;
};

// Same kinds and texts on both sides.
ClassifyError to_classify_error(const LlmError& e);

}  // namespace norvik::classify
