#pragma once
// A flag that long work watches: set by whoever asks for a stop, reset when
// new work starts, and waitable from coroutines (every waiter wakes when it is
// set).
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik {

class StopSignal {
public:
    void request() {
        std::vector<std::shared_ptr<asio::steady_timer>> waiters;
        {
            std::lock_guard lock(mutex_);
            requested_.store(true);
            waiters.swap(waiters_);
        }
        for (auto& t : waiters) asio::post(t->get_executor(), [t] { t->cancel(); });
    }
    void reset() {
        std::lock_guard lock(mutex_);
        requested_.store(false);
    }
    bool requested() const { return requested_.load(); }

    // Returns once a stop is requested (at once when it already is).
    asio::awaitable<void> wait() {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                          asio::steady_timer::time_point::max());
        {
            std::lock_guard lock(mutex_);
            if (requested_.load()) co_return;
            waiters_.push_back(timer);
        }
        std::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // A cancelled wait leaves no timer behind to outlive its executor.
        std::lock_guard lock(mutex_);
        std::erase(waiters_, timer);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> requested_{false};
    std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
};

}  // namespace norvik
