/*
 * Turns the three model calls of the classification into HTTP requests to a llama-server.
 * prepare() hands back the settings given at construction, while count_tokens() and complete() go
 * through post(), which makes one blocking request on a new curl handle. The coroutines therefore
 * don't suspend, and the calling thread is held until the reply or the time limit. Transport
 * failures and statuses outside 2xx become Timeout or Http errors; a JSON reply without usable
 * content becomes a Json error, the kind that the classification tries again.
 */
#include "curl_chat_model.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace norvik::classify::test {
namespace {

// libcurl may deliver the reply in several pieces, so they are appended. The data has no
// terminating zero, and returning any number other than the bytes received would make libcurl
// abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

std::expected<std::string, ClassifyError> CurlChatModel::post(const std::string& path, const std::string& body,
                                                              std::chrono::seconds limit) {
    CURL* curl = curl_easy_init();
    const std::string url = base_url_ + path;
    const std::string auth = "Authorization: Bearer " + key_;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // The append copies the string and returns the list, which must be kept until the transfer is
    // over.
    headers = curl_slist_append(headers, auth.c_str());
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer here, so body has to outlive curl_easy_perform. The explicit
    // size below spares it from measuring the body with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status has to be read before the handle is cleaned up. It stays 0 when no response
    // arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(ClassifyError{ClassifyErrorKind::Timeout, curl_easy_strerror(code)});
    if (code != CURLE_OK) return std::unexpected(ClassifyError{ClassifyErrorKind::Http, curl_easy_strerror(code)});
    // libcurl counts a completed exchange as success even for a 404 or 500, so the status needs
    // its own check. Up to 300 bytes of the reply go into the error text.
    if (status < 200 || status > 299) {
        return std::unexpected(ClassifyError{ClassifyErrorKind::Http, fmt::format("{}: {}", status, answer.substr(0, 300))});
    }
    return answer;
}

asio::awaitable<std::expected<ModelSettings, ClassifyError>> CurlChatModel::prepare() { co_return settings_; }

asio::awaitable<std::expected<std::uint64_t, ClassifyError>> CurlChatModel::count_tokens(std::string text) {
    const auto answer = post("/tokenize", nlohmann::json{{"content", text}}.dump(), std::chrono::seconds(30));
    if (!answer) co_return std::unexpected(answer.error());
    // With exceptions turned off, bad JSON gives a discarded value. That is not an object, so the
    // check below catches it as well.
    const auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("tokens") || !parsed["tokens"].is_array()) {
        co_return std::unexpected(ClassifyError{ClassifyErrorKind::Http, "/tokenize senza tokens"});
    }
    co_return parsed["tokens"].size();
}

asio::awaitable<std::expected<std::string, ClassifyError>> CurlChatModel::complete(std::string body, std::chrono::seconds limit) {
    const auto answer = post("/v1/chat/completions", body, limit);
    if (!answer) co_return std::unexpected(answer.error());
    const auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    if (parsed.is_discarded()) co_return std::unexpected(ClassifyError{ClassifyErrorKind::Http, "risposta non JSON"});
    // A missing member, or a reply that isn't an object, yields a null value here and fails the
    // is_array() test below.
    const auto& choices = parsed.contains("choices") ? parsed["choices"] : nlohmann::json();
    // The order matters, because operator[] on a const json must not be used with a missing key or
    // index. Each step is tested before the next one reads through it.
    if (!choices.is_array() || choices.empty() || !choices[0].contains("message") || !choices[0]["message"].contains("content") ||
        !choices[0]["message"]["content"].is_string()) {
        co_return std::unexpected(ClassifyError::json("risposta senza contenuto"));
    }
    co_return choices[0]["message"]["content"].get<std::string>();
}

}  // namespace norvik::classify::test
