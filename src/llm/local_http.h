#pragma once
// HTTP to the model server on 127.0.0.1 through libcurl. Each request runs its
// transfer on the blocking pool; the awaiting task receives the answer, and
// the pieces of a streamed body in arrival order.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

namespace norvik {

struct HttpAnswer {
    long status = 0;
    std::string body;  // the whole body, unless it went to the chunk handler
};

struct HttpFailure {
    bool timed_out = false;
    std::string text;  // the client's description
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // sent when not empty
    std::chrono::milliseconds timeout{30000};  // the whole exchange
    // For 2xx answers: called on the awaiting task for each piece of the body;
    // returning false ends the transfer there (the answer is then complete).
    std::function<bool(std::string_view)> on_chunk;
};

// The client of one server: proxies are never used and a connection must be
// made within 5 seconds.
class LocalHttpClient {
public:
    static std::expected<std::shared_ptr<LocalHttpClient>, std::string> make(asio::thread_pool& pool);

    explicit LocalHttpClient(asio::thread_pool& pool) : pool_(pool) {}

    // A cancelled wait ends the transfer as well.
    asio::awaitable<std::expected<HttpAnswer, HttpFailure>> send(HttpRequest request);

private:
    asio::thread_pool& pool_;
};

// libcurl's process-wide set-up, done once before the first handle.
void ensure_curl_ready();

}  // namespace norvik
