/*
 * Runs HTTP exchanges through libcurl's multi interface and hands each answer to the coroutine
 * that asked for it. send() prepares a LocalTransfer and posts it to the Driver's strand; curl's
 * callbacks then ask for socket and timer waits, and act() feeds their outcome back into curl.
 * Body pieces and the final result are stored in the LocalTransfer under its mutex, and its
 * channel wakes the sending task. A transfer ends when curl reports it done, when its task leaves
 * send(), or when the client is destroyed.
 */
#include "llm/local_http.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

#include <asio/bind_executor.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik {
namespace {

constexpr long kConnectTimeoutMs = 5000;

// One exchange, shared between the driver that runs it and the task that waits for it.
struct LocalTransfer {
    // While this handle is attached to the multi handle, the driver's transfers_ map holds a
    // reference to the transfer, so the destructor cannot free it under curl.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // curl keeps only a pointer to the POST data, so the body has to live here as long as the
    // handle does.
    std::string request_body;
    char errbuf[CURL_ERROR_SIZE] = {};

    // Set by the task's side and read in curl's callbacks, possibly on different threads, hence
    // atomic. The mutex below guards pieces, status, finished and result while the transfer runs.
    std::atomic<bool> abort{false};
    std::mutex mutex;
    std::deque<std::string> pieces;
    long status = 0;
    bool finished = false;
    CURLcode result = CURLE_OK;
    // Holds one wake-up at most. A second try_send while one is pending is dropped without loss,
    // because the task takes everything queued each time it wakes: three pieces arriving while it
    // is busy need one wake-up.
    asio::experimental::concurrent_channel<void(asio::error_code, int)> wake;

    explicit LocalTransfer(const asio::any_io_executor& ex) : wake(ex, 1) {}
    ~LocalTransfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }

    void notify() { wake.try_send(asio::error_code{}, 0); }

    // Runs inside curl on the strand. The bytes are copied because curl's buffer is valid only
    // during the call, and the status is stored with them so that the task knows it before it
    // handles the first piece. Returning 0 for a non-empty piece makes curl fail the transfer,
    // which is how abort takes effect here.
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

    // Lets abort end a transfer that receives no data; a nonzero return tells curl to stop. curl
    // calls this only because send() sets CURLOPT_NOPROGRESS to 0.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<LocalTransfer*>(self)->abort.load() ? 1 : 0;
    }

    // Publishes the result, then wakes the task. It runs at most once per transfer, since its
    // callers either never got the transfer into transfers_ or take it out. A zero response code
    // means that no response came, so it does not overwrite a stored status.
    void done(CURLcode code) {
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

    // Ends a transfer for a reason of the driver's own. The text goes into the error buffer, cut
    // to leave its last byte alone, where failure_text() prefers it to curl's general wording for
    // the code.
    void fail(std::string_view why) {
        why.copy(errbuf, sizeof errbuf - 1);
        done(CURLE_FAILED_INIT);
    }

    std::string failure_text() const {
        if (errbuf[0] != '\0') return errbuf;
        return curl_easy_strerror(result);
    }
};

}  // namespace

// The client's transfers on one libcurl multi handle driven by the task loop:
// curl's sockets are watched by the loop's reactor and its timer is a loop
// timer, so the bytes of an answer reach the waiting task on the thread that
// read them, with no worker thread between. Everything here runs on one strand.
class LocalHttpClient::Driver : public std::enable_shared_from_this<Driver> {
public:
    explicit Driver(asio::io_context& io) : strand_(asio::make_strand(io)), timer_(strand_) {}
    // Nobody waits any more (a waiting task holds the driver), and the loop may be gone.
    ~Driver() { close(false); }

    // Must succeed before add() can accept transfers. curl gets a raw pointer to this driver,
    // which stays valid because close() destroys the multi handle no later than the driver's
    // destructor.
    bool open() {
        multi_ = curl_multi_init();
        if (!multi_) return false;
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Driver::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Driver::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        return true;
    }

    const asio::strand<asio::io_context::executor_type>& strand() const { return strand_; }

    void add(const std::shared_ptr<LocalTransfer>& t) {
        if (!multi_) return t->fail("client HTTP chiuso");
        if (const CURLMcode code = curl_multi_add_handle(multi_, t->easy); code != CURLM_OK) {
            return t->fail(curl_multi_strerror(code));
        }
        // Adding the handle makes curl ask for a timer, but that timer's handler is queued on this
        // same strand, so act() cannot look for the transfer before it is in the map.
        transfers_.emplace(t->easy, t);
    }

    // Ends a transfer its task no longer waits for.
    void remove(const std::shared_ptr<LocalTransfer>& t) {
        // Does nothing for a transfer that has already finished or was ended by close(), because
        // neither is in the map any more. That also keeps curl from being called with a null multi
        // handle.
        if (transfers_.erase(t->easy) != 0) curl_multi_remove_handle(multi_, t->easy);
    }

    // Ends every transfer (telling their tasks when `tell_tasks`) and lets go of
    // the sockets, which curl closes.
    void close(bool tell_tasks = true) {
        if (!multi_) return;
        // Both callbacks go before the handles are removed, since removal can trigger them.
        // on_timer calls shared_from_this(), which throws when close() runs from the destructor.
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
        for (auto& [easy, t] : transfers_) {
            curl_multi_remove_handle(multi_, easy);
            if (tell_tasks) t->fail("client HTTP chiuso");
        }
        transfers_.clear();
        // The descriptors must give up their sockets before curl_multi_cleanup closes them;
        // otherwise the same descriptor would be closed twice.
        for (auto& [fd, watch] : watches_) let_go(*watch);
        watches_.clear();
        timer_.cancel();
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

private:
    // A socket curl asked to have watched.
    struct Watch {
        // Tells apart two watches on the same descriptor number, which the system reuses. If
        // socket 12 is let go as watch 3 and a new socket 12 becomes watch 4, a late handler
        // carrying 3 sees the mismatch and stops.
        std::uint64_t id;
        asio::posix::stream_descriptor descriptor;
        int wanted = 0;  // CURL_POLL_IN, _OUT or _INOUT
        bool reading = false, writing = false;  // a wait is under way
    };

    static int on_socket(CURL*, curl_socket_t s, int what, void* self, void*) {
        auto* d = static_cast<Driver*>(self);
        if (what == CURL_POLL_REMOVE) d->forget(s);
        else d->watch(s, what);
        return 0;
    }

    // curl keeps one timeout per multi handle, so each call replaces the previous wait; -1 means
    // no timer is wanted. A timeout of 0 also goes through the loop, because curl must not be
    // re-entered from its own callback.
    static int on_timer(CURLM*, long timeout_ms, void* self) {
        auto* d = static_cast<Driver*>(self);
        d->timer_.cancel();
        if (timeout_ms < 0) return 0;
        d->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        d->timer_.async_wait(asio::bind_executor(d->strand_, [self = d->shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);
        }));
        return 0;
    }

    void watch(curl_socket_t s, int what) {
        auto it = watches_.find(s);
        if (it == watches_.end()) {
            try {
                auto w = std::make_unique<Watch>(Watch{++last_watch_, asio::posix::stream_descriptor(strand_, s)});
                it = watches_.emplace(s, std::move(w)).first;
            } catch (const std::system_error&) {
                return;  // not watchable: curl's own timeouts end the transfer
            }
        }
        it->second->wanted = what;
        arm(s, *it->second);
    }

    void forget(curl_socket_t s) {
        const auto it = watches_.find(s);
        if (it == watches_.end()) return;
        let_go(*it->second);
        watches_.erase(it);
    }

    // Cancelling makes pending waits complete with operation_aborted, and release() detaches the
    // descriptor without closing it.
    static void let_go(Watch& w) {
        asio::error_code ignored;
        w.descriptor.cancel(ignored);
        (void)w.descriptor.release();  // the socket is curl's to close
    }

    // Starts the waits that are wanted and not already under way, so it can be called again at
    // will. Each wait reports once; with CURL_POLL_INOUT both bits are set and two waits run side
    // by side. The handlers carry the id rather than a reference, since the watch may be gone when
    // they run.
    void arm(curl_socket_t s, Watch& w) {
        const auto wait = [&](asio::posix::stream_descriptor::wait_type type, int event) {
            w.descriptor.async_wait(type, asio::bind_executor(strand_, [self = shared_from_this(), s, id = w.id,
                                                                         event](const asio::error_code& ec) {
                                        self->ready(s, id, event, ec);
                                    }));
        };
        if ((w.wanted & CURL_POLL_IN) && !w.reading) {
            w.reading = true;
            wait(asio::posix::stream_descriptor::wait_read, CURL_CSELECT_IN);
        }
        if ((w.wanted & CURL_POLL_OUT) && !w.writing) {
            w.writing = true;
            wait(asio::posix::stream_descriptor::wait_write, CURL_CSELECT_OUT);
        }
    }

    // Handles the end of one wait: clears its flag, passes the event to curl and arms the watch
    // again. An event for a direction curl no longer wants is dropped, and arm() then leaves that
    // direction idle.
    void ready(curl_socket_t s, std::uint64_t id, int event, const asio::error_code& ec) {
        auto it = watches_.find(s);
        if (it == watches_.end() || it->second->id != id) return;  // let go meanwhile
        Watch& w = *it->second;
        (event == CURL_CSELECT_IN ? w.reading : w.writing) = false;
        if (ec == asio::error::operation_aborted) return;
        const int wanted = event == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
        if (ec) act(s, CURL_CSELECT_ERR);
        else if (w.wanted & wanted) act(s, event);
        it = watches_.find(s);  // curl may have changed or dropped the watch
        if (it != watches_.end() && it->second->id == id) arm(s, *it->second);
    }

    void act(curl_socket_t s, int events) {
        // A timer or socket handler that was already queued can still run after close().
        if (!multi_) return;
        int running = 0;
        curl_multi_socket_action(multi_, s, events, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            const auto it = transfers_.find(easy);
            if (it == transfers_.end()) continue;
            // The copy keeps the easy handle alive once the map entry is gone. The code was read
            // from msg earlier because curl's message does not outlive the handle's removal.
            const auto t = it->second;
            transfers_.erase(it);
            curl_multi_remove_handle(multi_, easy);
            t->done(code);
        }
    }

    // Declared before timer_, which is constructed from it.
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer timer_;
    CURLM* multi_ = nullptr;
    std::unordered_map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::unordered_map<CURL*, std::shared_ptr<LocalTransfer>> transfers_;
    std::uint64_t last_watch_ = 0;
};

namespace {

// Ends the transfer when its task stops waiting, whatever the reason.
struct EndOnExit {
    // Holding the driver here lets a send() under way outlive the client object.
    std::shared_ptr<LocalHttpClient::Driver> driver;
    std::shared_ptr<LocalTransfer> transfer;
    ~EndOnExit() {
        transfer->abort.store(true);
        asio::post(driver->strand(), [d = driver, t = transfer] { d->remove(t); });
    }
};

}  // namespace

void ensure_curl_ready() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

std::expected<std::shared_ptr<LocalHttpClient>, std::string> LocalHttpClient::make(asio::io_context& io) {
    ensure_curl_ready();
    auto driver = std::make_shared<Driver>(io);
    if (!driver->open()) return std::unexpected(std::string("libcurl non inizializzabile"));
    return std::make_shared<LocalHttpClient>(std::move(driver));
}

// close() touches state that belongs to the strand, so it is posted there with its own reference
// to the driver. Tasks still waiting then receive a failure instead of waiting on.
LocalHttpClient::~LocalHttpClient() {
    asio::post(driver_->strand(), [d = driver_] { d->close(); });
}

// The client must exist until the coroutine has started and posted its transfer; after that only
// locals are used, so it may be destroyed while this waits. The result is an HttpFailure when curl
// fails, whereas an HTTP error status such as 404 is an ordinary answer with its body.
asio::awaitable<std::expected<HttpAnswer, HttpFailure>> LocalHttpClient::send(HttpRequest request) {
    auto executor = co_await asio::this_coro::executor;
    auto t = std::make_shared<LocalTransfer>(executor);
    t->easy = curl_easy_init();
    if (!t->easy) co_return std::unexpected(HttpFailure{false, "libcurl non inizializzabile"});

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its timeouts, which does not suit a program with several
    // threads.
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
    // A large body is sent at once: waiting for "100 Continue" first would cost
    // a round trip, or a whole second from a server that never sends one.
    request.headers.emplace_back("Expect:");
    for (const auto& h : request.headers) t->headers = curl_slist_append(t->headers, h.c_str());
    // curl does not copy the list, so the transfer owns it and frees it in its destructor.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    if (request.method == "POST") {
        t->request_body = std::move(request.body);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Its posted remove() follows the add() posted below, and the strand keeps that order, so even
    // a task that leaves at once cannot leave its transfer attached.
    EndOnExit end_guard{driver_, t};
    asio::post(driver_->strand(), [d = driver_, t] { d->add(t); });

    HttpAnswer answer;
    for (;;) {
        std::deque<std::string> got;
        bool finished;
        long status;
        {
            // Pieces and the finished flag are taken in one step, so the last pieces are handled
            // before the loop ends. The chunk handler runs after the lock is released and cannot
            // hold up curl's write callback.
            std::lock_guard lock(t->mutex);
            got.swap(t->pieces);
            finished = t->finished;
            status = t->status;
        }
        answer.status = status;
        // Only 2xx bodies go to the handler; the text of an error answer, say a 500, is collected
        // in answer.body even when a handler is set.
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
        // curl uses the same code for the connection limit and for the whole exchange, so
        // timed_out covers both.
        co_return std::unexpected(HttpFailure{t->result == CURLE_OPERATION_TIMEDOUT, t->failure_text()});
    }
    co_return answer;
}

}  // namespace norvik
