/*
 * Builds requests for the local llama-server, sends them through the endpoint's client and turns
 * each outcome into a value or an LlmError. The plain path runs from llm_complete through
 * parse_chat_answer to post_json; the streamed path passes the bytes through an SseReader and
 * interpret_stream_payload as they arrive. Both get their endpoint from ensure_llama_server, but
 * only llm_complete takes a ModelUse and hands a failed request to stop_unresponsive_server; a
 * caller of the streamed path has to see to both itself.
 */
#include "llm/requests.h"

#include "core/strict_json.h"
#include "core/unicode_text.h"
#include "llm/http_status.h"
#include "llm/loggers.h"
#include "llm/sse.h"

namespace norvik {
namespace {

// Timeouts keep their own kind, since start_llama_server reads it to mark a failed warm-up as
// timed out.
LlmError from_failure(const HttpFailure& f) {
    return f.timed_out ? LlmError::timeout(f.text) : LlmError::http(f.text);
}

HttpRequest json_post(const ServerEndpoint& endpoint, std::string_view path, std::string body,
                      std::chrono::milliseconds limit) {
    HttpRequest req;
    req.method = "POST";
    req.url = endpoint.base_url + std::string(path);
    // The server expects the key it was started with, which server_environment hands over as
    // LLAMA_API_KEY.
    req.headers = {"Authorization: Bearer " + endpoint.api_key, "Content-Type: application/json"};
    req.body = std::move(body);
    req.timeout = limit;
    return req;
}

// The reader's description quotes the bytes it read, which can end inside a
// character; the text goes on to logs and pages, so it must be valid UTF-8.
std::string json_error_text(const std::string& description) { return utf8_lossy(description); }

}  // namespace

std::string http_status_error(long status, std::string_view body) {
    // Repaired before it is cut, so the limit counts characters of valid text and broken bytes in
    // the body don't reach the message.
    return http_status_text(status) + ": " + std::string(utf8_prefix(utf8_lossy(body), kErrorBodyChars));
}

asio::awaitable<std::expected<nlohmann::json, LlmError>> post_json(ServerEndpoint endpoint, std::string body,
                                                                   std::chrono::milliseconds time_limit) {
    auto answer = co_await endpoint.client->send(json_post(endpoint, "/v1/chat/completions", std::move(body), time_limit));
    if (!answer) co_return std::unexpected(from_failure(answer.error()));
    // An answer with a status such as 503 still arrives as a value from send, so the status is
    // tested apart from transport failures.
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(LlmError::http(http_status_error(answer->status, answer->body)));
    }
    auto value = parse_json(utf8_lossy(answer->body));
    if (!value) co_return std::unexpected(LlmError::http("risposta non JSON: " + json_error_text(value.error())));
    co_return std::move(*value);
}

asio::awaitable<std::expected<std::uint64_t, LlmError>> count_tokens(ServerEndpoint endpoint, std::string text) {
    const nlohmann::json body = {{"content", std::move(text)}};
    auto answer = co_await endpoint.client->send(json_post(endpoint, "/tokenize", body.dump(), kTokenizeTimeLimit));
    if (!answer) co_return std::unexpected(from_failure(answer.error()));
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(LlmError::http("/tokenize " + http_status_error(answer->status, answer->body)));
    }
    auto value = parse_json(utf8_lossy(answer->body));
    if (!value) co_return std::unexpected(LlmError::http("/tokenize non JSON: " + json_error_text(value.error())));
    if (value->is_object() && value->contains("tokens") && (*value)["tokens"].is_array()) {
        // Only the length matters: {"tokens":[5,17,9]} gives 3, and an empty array gives 0 rather
        // than an error.
        co_return static_cast<std::uint64_t>((*value)["tokens"].size());
    }
    co_return std::unexpected(LlmError::http("/tokenize senza tokens"));
}

asio::awaitable<std::expected<std::string, LlmError>> parse_chat_answer(ServerEndpoint endpoint,
                                                                        std::string body,
                                                                        std::chrono::milliseconds time_limit) {
    auto value = co_await post_json(endpoint, std::move(body), time_limit);
    if (!value) co_return std::unexpected(value.error());
    // Points into *value, which has to outlive it; the content is copied out before the coroutine
    // ends.
    const nlohmann::json* choice = nullptr;
    if (value->is_object()) {
        const auto it = value->find("choices");
        if (it != value->end() && it->is_array() && !it->empty()) choice = &(*it)[0];
    }
    if (choice && choice->is_object()) {
        const auto reason = choice->find("finish_reason");
        // A cut answer is still returned, with a warning only; when it was bound to a schema its
        // JSON may be incomplete, so the caller's parser must cope.
        if (reason != choice->end() && reason->is_string() && *reason == "length") {
            const auto usage = value->find("usage");
            llm::llm_log()->warn("risposta del modello troncata da max_tokens ({})",
                                 usage != value->end() ? usage->dump() : std::string("null"));
        }
        const auto message = choice->find("message");
        if (message != choice->end() && message->is_object()) {
            const auto content = message->find("content");
            if (content != message->end() && content->is_string()) co_return content->get<std::string>();
        }
    }
    co_return std::unexpected(LlmError::json("risposta senza contenuto"));
}

nlohmann::json chat_request_body(const nlohmann::json& messages, std::uint32_t max_tokens, float temperature) {
    nlohmann::json body;
    body["messages"] = messages;
    body["stream"] = true;
    body["cache_prompt"] = true;
    body["max_tokens"] = max_tokens;
    // JSON has no NaN or infinity, so those become null. Widening keeps the float's rounding: 0.2f
    // is sent as about 0.200000003.
    body["temperature"] = std::isfinite(temperature) ? nlohmann::json(static_cast<double>(temperature)) : nullptr;
    return body;
}

nlohmann::json schema_request_body(const nlohmann::json& system_message, const nlohmann::json& user_message,
                                   std::string_view name, const nlohmann::json& schema, std::uint32_t max_tokens) {
    nlohmann::json body;
    body["messages"] = nlohmann::json::array({system_message, user_message});
    body["response_format"] = {
        {"type", "json_schema"},
        {"json_schema", {{"name", std::string(name)}, {"strict", true}, {"schema", schema}}},
    };
    body["stream"] = false;
    body["cache_prompt"] = true;
    body["max_tokens"] = max_tokens;
    // Only a starting value: default_warmup_body overwrites it and adds a seed.
    body["temperature"] = 0.0;
    return body;
}

asio::awaitable<std::expected<std::string, LlmError>> llm_complete(LlmRuntime& rt, nlohmann::json body) {
    // Held until the coroutine returns, so the wait for the server, the request and the handling
    // of a failure all fall within one use.
    auto use = co_await ModelUse::begin(rt, true);
    auto endpoint = co_await ensure_llama_server(rt);
    if (!endpoint) co_return std::unexpected(endpoint.error());
    auto answer = co_await parse_chat_answer(*endpoint, body.dump(), kCompletionTimeLimit);
    if (!answer) co_await stop_unresponsive_server(rt, answer.error());
    co_return answer;
}

StreamEvent interpret_stream_payload(std::string_view payload) {
    // Tested before parsing, since the end marker is not JSON and would come back as an error.
    if (payload == "[DONE]") return {StreamEvent::Kind::Done, {}, false};
    auto parsed = parse_json(payload);
    if (!parsed) {
        return {StreamEvent::Kind::Error, "evento di streaming non JSON: " + json_error_text(parsed.error()), false};
    }
    const nlohmann::json& value = *parsed;
    if (value.is_object() && value.contains("error")) {
        return {StreamEvent::Kind::Error, "errore del modello: " + value.at("error").dump(), false};
    }
    StreamEvent event;
    // A default event is an empty Piece, which adds nothing to the stream. Payloads without a
    // usable choice end this way, for example {"choices":[]}.
    if (!value.is_object()) return event;
    const auto choices = value.find("choices");
    if (choices == value.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return event;
    const auto& choice = (*choices)[0];
    const auto reason = choice.find("finish_reason");
    // The flag and a last piece of text can come in the same event, so reading goes on.
    event.cut_by_length = reason != choice.end() && reason->is_string() && *reason == "length";
    const auto delta = choice.find("delta");
    if (delta != choice.end() && delta->is_object()) {
        const auto content = delta->find("content");
        if (content != delta->end() && content->is_string()) event.text = content->get<std::string>();
    }
    return event;
}

asio::awaitable<std::expected<void, LlmError>> stream_chat_completion(
    LlmRuntime& rt, nlohmann::json body, std::string& buffer, std::function<void(std::string_view)> sink) {
    auto endpoint = co_await ensure_llama_server(rt);
    if (!endpoint) co_return std::unexpected(endpoint.error());

    SseReader reader;
    bool done = false;
    std::optional<LlmError> failure;
    HttpRequest req = json_post(*endpoint, "/v1/chat/completions", body.dump(), kCompletionTimeLimit);
    // The callback refers to locals of this coroutine, which stay alive until send completes. It
    // returns false to ask the client to stop, and payloads after the end marker or an error are
    // not interpreted. Pieces delivered before an error stay in buffer and have already reached
    // sink.
    req.on_chunk = [&](std::string_view chunk) {
        for (const auto& payload : reader.feed(chunk)) {
            const StreamEvent event = interpret_stream_payload(payload);
            if (event.kind == StreamEvent::Kind::Done) {
                done = true;
                return false;
            }
            if (event.kind == StreamEvent::Kind::Error) {
                failure = LlmError::http(event.text);
                return false;
            }
            if (event.cut_by_length) llm::llm_log()->info("risposta della chat troncata da max_tokens");
            if (!event.text.empty()) {
                buffer += event.text;
                if (sink) sink(event.text);
            }
        }
        return true;
    };
    auto answer = co_await endpoint->client->send(std::move(req));
    // These two come before the send result, because a stop asked for by the callback may itself
    // be reported as a failed transfer.
    if (failure) co_return std::unexpected(*failure);
    if (done) co_return std::expected<void, LlmError>{};
    if (!answer) co_return std::unexpected(from_failure(answer.error()));
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(LlmError::http(http_status_error(answer->status, answer->body)));
    }
    // A stream that ends without [DONE] still counts as complete when buffer holds text; with
    // [DONE] even an empty answer was accepted above.
    if (buffer.empty()) co_return std::unexpected(LlmError::http("risposta in streaming vuota"));
    co_return std::expected<void, LlmError>{};
}

}  // namespace norvik
