#pragma once
// The classification's view of the model runtime: the running llama-server,
// its token counts and its completions.
#include "llm/classify/chat_model.h"
#include "llm/llm_runtime.h"

namespace norvik::app {

class RuntimeChatModel final : public classify::ChatModel {
public:
    explicit RuntimeChatModel(LlmRuntime& runtime) : runtime_(runtime) {}

    asio::awaitable<std::expected<classify::ModelSettings, classify::ClassifyError>> prepare() override;
    asio::awaitable<std::expected<std::uint64_t, classify::ClassifyError>> count_tokens(std::string text) override;
    asio::awaitable<std::expected<std::string, classify::ClassifyError>> complete(
        std::string body, std::chrono::seconds limit) override;

private:
    LlmRuntime& runtime_;
    std::optional<ServerEndpoint> endpoint_;
};

// Same kinds and texts on both sides.
classify::ClassifyError to_classify_error(const LlmError& e);

}  // namespace norvik::app
