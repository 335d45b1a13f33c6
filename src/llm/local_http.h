#pragma once
// HTTP to the model server on 127.0.0.1 through libcurl. The awaiting task
// receives the answer, and the pieces of a streamed body in arrival order.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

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
// made within 5 seconds. Transfers run on the task loop itself (libcurl's
// multi interface on the loop's reactor), not on a worker thread.
class LocalHttpClient {
public:
    class Driver;

    static std::expected<std::shared_ptr<LocalHttpClient>, std::string> make(asio::io_context& io);

    explicit LocalHttpClient(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {}
    // Transfers still under way end.
    ~LocalHttpClient();
    LocalHttpClient(const LocalHttpClient&) = delete;
    LocalHttpClient& operator=(const LocalHttpClient&) = delete;

    // A cancelled wait ends the transfer as well.
    asio::awaitable<std::expected<HttpAnswer, HttpFailure>> send(HttpRequest request);

private:
    std::shared_ptr<Driver> driver_;
};

// libcurl's process-wide set-up, done once before the first handle.
void ensure_curl_ready();

}  // namespace norvik
