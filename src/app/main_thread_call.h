#pragma once
// A call made on the main thread (where windows live), awaited from a task:
// the task resumes on its own executor with the call's result.
#include <functional>
#include <memory>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/main_thread.h"

namespace norvik::app {

template <class R>
asio::awaitable<R> call_on_main(std::function<R()> fn) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [fn = std::move(fn)](auto handler) mutable {
            using Handler = decltype(handler);
            auto held = std::make_shared<Handler>(std::move(handler));
            shell::on_main([fn = std::move(fn), held]() mutable {
                R result = fn();
                auto ex = asio::get_associated_executor(*held);
                asio::dispatch(ex, [held, result = std::move(result)]() mutable { std::move (*held)(std::move(result)); });
            });
        },
        asio::use_awaitable);
}

}  // namespace norvik::app
