#pragma once
// A lock for coroutines: one holder at a time, waiters served in arrival
// order, waiting never blocks a thread. Built on a one-slot Asio channel that
// holds the single token; usable from any thread. (The channels carry an
// unused int: this Asio version cannot instantiate a bare error-code signature.)
#include <atomic>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik {

class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                release();
                lock_ = std::exchange(o.lock_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        bool owns() const { return lock_ != nullptr; }
        void release() {
            if (lock_) std::exchange(lock_, nullptr)->unlock();
        }

    private:
        AsyncLock* lock_ = nullptr;
    };

    explicit AsyncLock(const asio::any_io_executor& ex) : token_(ex, 1) { unlock(); }

    // Waits for the lock; a cancelled wait throws and leaves the lock alone.
    asio::awaitable<Guard> lock() {
        co_await token_.async_receive(asio::use_awaitable);
        co_return Guard(this);
    }

    // The lock when it is free at this moment, else an empty guard.
    Guard try_lock() {
        bool got = false;
        token_.try_receive([&](asio::error_code ec, int) { got = !ec; });
        return got ? Guard(this) : Guard();
    }

private:
    void unlock() { token_.try_send(asio::error_code{}, 0); }

    asio::experimental::concurrent_channel<void(asio::error_code, int)> token_;
};

// A flag that is set once; coroutines can wait for the moment it is set.
class OnceEvent {
public:
    explicit OnceEvent(const asio::any_io_executor& ex) : channel_(ex, 0) {}

    bool is_set() const { return set_.load(); }
    void set() {
        if (!set_.exchange(true)) channel_.close();
    }
    // Returns when the event is set (at once when it already is).
    asio::awaitable<void> wait() {
        if (set_.load()) co_return;
        auto [ec, unused] = co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        (void)unused;
        if (ec && !set_.load()) throw asio::system_error(ec);  // cancelled
    }

private:
    std::atomic<bool> set_{false};
    asio::experimental::concurrent_channel<void(asio::error_code, int)> channel_;
};

}  // namespace norvik
