/*
 * Connects the classification to the running llama-server and translates the runtime's errors into
 * its own. prepare has to succeed first: it makes sure the server is up and stores the endpoint
 * that count_tokens and complete then send to. Called before that, those two report a missing
 * model and send nothing.
 */
#include "llm/classify/runtime_model.h"

#include "llm/requests.h"

namespace norvik::classify {

ClassifyError to_classify_error(const LlmError& e) {
    using K = ClassifyErrorKind;
    // Io also stands for a kind that no case matches.
    K kind = K::Io;
    switch (e.kind) {
        case LlmError::Kind::ModelMissing: kind = K::ModelMissing; break;
        case LlmError::Kind::Start: kind = K::Start; break;
        case LlmError::Kind::Http: kind = K::Http; break;
        case LlmError::Kind::Timeout: kind = K::Timeout; break;
        case LlmError::Kind::Json: kind = K::Json; break;
        case LlmError::Kind::Io: kind = K::Io; break;
    }
    return {kind, e.text};
}

asio::awaitable<std::expected<ModelSettings, ClassifyError>> RuntimeChatModel::prepare() {
    auto endpoint = co_await ensure_llama_server(runtime_);
    if (!endpoint) co_return std::unexpected(to_classify_error(endpoint.error()));
    // Reached only on success, so a later prepare that fails leaves the earlier endpoint in place.
    endpoint_ = *endpoint;
    const auto& opts = runtime_.options();
    co_return ModelSettings{runtime_.active_model().ctx_size, opts.temperature, opts.seed};
}

asio::awaitable<std::expected<std::uint64_t, ClassifyError>> RuntimeChatModel::count_tokens(
    std::string text) {
    if (!endpoint_) co_return std::unexpected(to_classify_error(LlmError::model_missing()));
    // Qualified because the plain name would find this member function, which takes only the text.
    auto n = co_await norvik::count_tokens(*endpoint_, std::move(text));
    if (!n) co_return std::unexpected(to_classify_error(n.error()));
    co_return *n;
}

asio::awaitable<std::expected<std::string, ClassifyError>> RuntimeChatModel::complete(
    std::string body, std::chrono::seconds limit) {
    if (!endpoint_) co_return std::unexpected(to_classify_error(LlmError::model_missing()));
    auto answer = co_await parse_chat_answer(*endpoint_, std::move(body), limit);
    if (!answer) co_return std::unexpected(to_classify_error(answer.error()));
    co_return *answer;
}

}  // namespace norvik::classify
