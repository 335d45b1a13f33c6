#pragma once
// The thread of the window event loop, as the desktop's tasks reach it: every
// menu, tray and window operation is handed there, and the task resumes on
// its own executor with the result, never blocking a worker meanwhile.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik::desktop {

class UiThread {
public:
    // Hands a function to the event loop's thread; callable from any thread.
    using Poster = std::function<void(std::function<void()>)>;

    explicit UiThread(Poster post) : post_(std::move(post)) {}

    // Runs `fn` on the event loop's thread; the awaiting task resumes with its
    // result. When the loop has ended and never runs `fn`, the task is left
    // waiting until the runtime goes.
    // Callers name a capturing lambda before the co_await: GCC 12 destroys the
    // captures of a lambda written inside a co_await expression twice.
    template <class F>
    auto call(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            auto with_value = [fn = std::move(fn)]() mutable {
                fn();
                return true;
            };
            co_await call(std::move(with_value));
        } else {
            auto initiation = [this, fn = std::move(fn)](auto handler) mutable {
                // The handler moves only; the poster wants a copyable function.
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto work = std::make_shared<F>(std::move(fn));
                post_([shared, work] {
                    R result = (*work)();
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared, result = std::move(result)]() mutable { (*shared)(std::move(result)); });
                });
            };
            co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(std::move(initiation),
                                                                                            asio::use_awaitable);
        }
    }

    // From a plain thread: runs `fn` there and waits for it at most `limit`;
    // none when it did not run in time (the loop is busy or has ended).
    template <class F>
    auto call_and_wait(F fn, std::chrono::milliseconds limit) -> std::optional<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        struct Slot {
            std::mutex m;
            std::condition_variable cv;
            std::optional<R> value;
        };
        auto slot = std::make_shared<Slot>();
        auto work = std::make_shared<F>(std::move(fn));
        post_([slot, work] {
            R r = (*work)();
            std::lock_guard lock(slot->m);
            slot->value.emplace(std::move(r));
            slot->cv.notify_all();
        });
        std::unique_lock lock(slot->m);
        slot->cv.wait_for(lock, limit, [&] { return slot->value.has_value(); });
        return std::move(slot->value);
    }

    void post(std::function<void()> fn) const { post_(std::move(fn)); }

private:
    Poster post_;
};

}  // namespace norvik::desktop
