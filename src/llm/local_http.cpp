#include "llm/local_http.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <mutex>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik {
namespace {

constexpr long kConnectTimeoutMs = 5000;

// One exchange, shared between the pool thread that runs it and the task that
// waits for it.
struct LocalTransfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string request_body;
    char errbuf[CURL_ERROR_SIZE] = {};

    std::atomic<bool> abort{false};
    std::mutex mutex;
    std::deque<std::string> pieces;
    long status = 0;
    bool finished = false;
    CURLcode result = CURLE_OK;
    asio::experimental::concurrent_channel<void(asio::error_code, int)> wake;

    explicit LocalTransfer(const asio::any_io_executor& ex) : wake(ex, 1) {}
    ~LocalTransfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }

    void notify() { wake.try_send(asio::error_code{}, 0); }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<LocalTransfer*>(self);
        if (t->abort.load()) return 0;
        const std::size_t n = size * count;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        {
            std::lock_guard lock(t->mutex);
            t->status = status;
            t->pieces.emplace_back(data, n);
        }
        t->notify();
        return n;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<LocalTransfer*>(self)->abort.load() ? 1 : 0;
    }

    void run() {
        const CURLcode code = curl_easy_perform(easy);
        long code_status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code_status);
        {
            std::lock_guard lock(mutex);
            result = code;
            if (code_status != 0) status = code_status;
            finished = true;
        }
        notify();
    }

    std::string failure_text() const {
        if (errbuf[0] != '\0') return errbuf;
        return curl_easy_strerror(result);
    }
};

struct AbortOnExit {
    std::shared_ptr<LocalTransfer> transfer;
    ~AbortOnExit() { transfer->abort.store(true); }
};

}  // namespace

void ensure_curl_ready() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

std::expected<std::shared_ptr<LocalHttpClient>, std::string> LocalHttpClient::make(asio::thread_pool& pool) {
    ensure_curl_ready();
    CURL* probe = curl_easy_init();
    if (!probe) return std::unexpected(std::string("libcurl non inizializzabile"));
    curl_easy_cleanup(probe);
    return std::make_shared<LocalHttpClient>(pool);
}

asio::awaitable<std::expected<HttpAnswer, HttpFailure>> LocalHttpClient::send(HttpRequest request) {
    auto executor = co_await asio::this_coro::executor;
    auto t = std::make_shared<LocalTransfer>(executor);
    t->easy = curl_easy_init();
    if (!t->easy) co_return std::unexpected(HttpFailure{false, "libcurl non inizializzabile"});
    AbortOnExit abort_guard{t};

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &LocalTransfer::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &LocalTransfer::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    for (const auto& h : request.headers) t->headers = curl_slist_append(t->headers, h.c_str());
    if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    if (request.method == "POST") {
        t->request_body = std::move(request.body);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    asio::post(pool_, [t] { t->run(); });

    HttpAnswer answer;
    for (;;) {
        std::deque<std::string> got;
        bool finished;
        long status;
        {
            std::lock_guard lock(t->mutex);
            got.swap(t->pieces);
            finished = t->finished;
            status = t->status;
        }
        answer.status = status;
        const bool stream = request.on_chunk && status >= 200 && status < 300;
        for (auto& piece : got) {
            if (!stream) {
                answer.body += piece;
            } else if (!request.on_chunk(piece)) {
                co_return answer;  // the guard ends the transfer
            }
        }
        if (finished) break;
        co_await t->wake.async_receive(asio::use_awaitable);
    }
    if (t->result != CURLE_OK) {
        co_return std::unexpected(HttpFailure{t->result == CURLE_OPERATION_TIMEDOUT, t->failure_text()});
    }
    co_return answer;
}

}  // namespace norvik
