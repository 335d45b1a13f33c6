#pragma once
// Blocking work that may hang (a folder on a disconnected drive) on a thread of
// its own rather than the shared blocking pool, awaited in 100 ms steps so a
// cancel or a time limit is noticed at once. A job the caller stops waiting
// for runs on until it ends by itself; its result is dropped.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik::chat {

template <class T>
struct ThreadJobState {
    std::mutex mutex;
    std::optional<T> value;
    std::optional<std::string> failure;  // the job threw
    bool done = false;
    bool abandoned = false;
    std::function<void()> on_abandoned_end;  // runs on the job's thread when an abandoned job ends

    bool finished() {
        std::lock_guard lock(mutex);
        return done;
    }
    // Marks the job as left behind when it still runs; true when it did.
    bool abandon(std::function<void()> at_end) {
        std::lock_guard lock(mutex);
        if (done) return false;
        abandoned = true;
        on_abandoned_end = std::move(at_end);
        return true;
    }
};

template <class F, class T = std::invoke_result_t<F&>>
std::shared_ptr<ThreadJobState<T>> start_thread_job(F fn) {
    auto state = std::make_shared<ThreadJobState<T>>();
    std::thread([state, fn = std::move(fn)]() mutable {
        std::optional<T> value;
        std::optional<std::string> failure;
        try {
            value.emplace(fn());
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "errore sconosciuto";
        }
        std::function<void()> at_end;
        {
            std::lock_guard lock(state->mutex);
            state->value = std::move(value);
            state->failure = std::move(failure);
            state->done = true;
            if (state->abandoned) at_end = std::move(state->on_abandoned_end);
        }
        if (at_end) at_end();
    }).detach();
    return state;
}

inline constexpr auto kJobPollStep = std::chrono::milliseconds(100);

// Waits one step. The steps start at 1 ms and double up to 100 ms: a quick
// job is noticed at once, a long one costs ten wake-ups a second.
inline asio::awaitable<void> poll_step(std::chrono::milliseconds& step) {
    asio::steady_timer timer(co_await asio::this_coro::executor, step);
    co_await timer.async_wait(asio::use_awaitable);
    step = std::min(step * 2, kJobPollStep);
}

// Waits until the job is done or `limit` has passed; true when it is done.
template <class T>
asio::awaitable<bool> wait_thread_job(ThreadJobState<T>& job, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::chrono::milliseconds step{1};
    while (!job.finished()) {
        if (std::chrono::steady_clock::now() >= until) co_return false;
        co_await poll_step(step);
    }
    co_return true;
}

}  // namespace norvik::chat
