#pragma once
// Blocking work that may hang (a folder on a disconnected drive) on a thread of
// its own rather than the shared blocking pool. Its waiter wakes as it ends,
// and at least every 100 ms so that a cancel or a time limit is noticed at
// once. A job the caller stops waiting for runs on until it ends by itself;
// its result is dropped.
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
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik::chat {

template <class T>
struct ThreadJobState : std::enable_shared_from_this<ThreadJobState<T>> {
    std::mutex mutex;
    std::optional<T> value;
    std::optional<std::string> failure;  // the job threw
    bool done = false;
    bool abandoned = false;
    std::function<void()> on_abandoned_end;  // runs on the job's thread when an abandoned job ends
    // Set by a waiting step: called on the job's thread as the job ends, under
    // the mutex, so that a step that has gone is never woken.
    std::function<void()> wake;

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
            if (state->wake) state->wake();
        }
        if (at_end) at_end();
    }).detach();
    return state;
}

inline constexpr auto kJobPollStep = std::chrono::milliseconds(100);

namespace detail {

// One step on a strand of its own, where the job's wake-up runs too: the
// timer is only ever touched from that strand. `loop` is the io_context the
// step runs on, when it is one: a loop that has stopped (the program is
// ending) is not posted to from the job's thread.
template <class T>
asio::awaitable<void> wait_step_on_strand(std::shared_ptr<ThreadJobState<T>> job, asio::io_context* loop,
                                          std::chrono::steady_clock::duration step) {
    const auto strand = co_await asio::this_coro::executor;
    const auto timer = std::make_shared<asio::steady_timer>(strand, step);
    {
        std::lock_guard lock(job->mutex);
        if (job->done) co_return;
        job->wake = [strand, loop, weak = std::weak_ptr<asio::steady_timer>(timer)] {
            if (loop && loop->stopped()) return;
            asio::post(strand, [weak] {
                if (const auto t = weak.lock()) t->cancel();
            });
        };
    }
    // No wake-up is left behind, also when the wait is torn down with its loop.
    struct Unregister {
        ThreadJobState<T>& job;
        ~Unregister() {
            std::lock_guard lock(job.mutex);
            job.wake = nullptr;
        }
    } unregister{*job};
    asio::error_code cancelled;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
}

}  // namespace detail

// Waits until the job ends or `step` has passed, whichever comes first: the
// job's thread wakes the waiter as it ends, so a job that has ended is never
// noticed a step late (a walk of 130 ms is not answered at 227 ms); the step
// only bounds how long a stop flag or a time limit goes unnoticed.
template <class T>
asio::awaitable<void> wait_step(ThreadJobState<T>& job, std::chrono::steady_clock::duration step = kJobPollStep) {
    const auto executor = co_await asio::this_coro::executor;
    const auto* on_loop = executor.template target<asio::io_context::executor_type>();
    asio::io_context* loop = on_loop ? &on_loop->context() : nullptr;
    co_await asio::co_spawn(asio::make_strand(executor), detail::wait_step_on_strand(job.shared_from_this(), loop, step),
                            asio::use_awaitable);
}

// Waits until the job is done or `limit` has passed; true when it is done.
// `step` bounds each wait, as in wait_step.
template <class T>
asio::awaitable<bool> wait_thread_job(ThreadJobState<T>& job, std::chrono::steady_clock::duration limit,
                                      std::chrono::steady_clock::duration step = kJobPollStep) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!job.finished()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) co_return false;
        co_await wait_step(job, std::min(step, until - now));
    }
    co_return true;
}

}  // namespace norvik::chat
