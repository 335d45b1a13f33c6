#pragma once
// The classification's model seam spoken over plain HTTP with libcurl, for the
// tests against the real llama-server (the program's own runtime plugs in there).
#include <string>

#include "llm/classify/chat_model.h"

namespace norvik::classify::test {

class CurlChatModel : public ChatModel {
public:
    CurlChatModel(std::string base_url, std::string key, ModelSettings settings)
        : base_url_(std::move(base_url)), key_(std::move(key)), settings_(settings) {}

    asio::awaitable<std::expected<ModelSettings, ClassifyError>> prepare() override;
    asio::awaitable<std::expected<std::uint64_t, ClassifyError>> count_tokens(std::string text) override;
    asio::awaitable<std::expected<std::string, ClassifyError>> complete(std::string body, std::chrono::seconds limit) override;

private:
    std::expected<std::string, ClassifyError> post(const std::string& path, const std::string& body, std::chrono::seconds limit);

    std::string base_url_;
    std::string key_;
    ModelSettings settings_;
};

}  // namespace norvik::classify::test
