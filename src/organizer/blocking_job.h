#pragma once
// Blocking work awaited from a task, with the failure of the job itself (it
// threw) as a value; a cancelled wait still ends the task.
#include <exception>
#include <expected>
#include <string>
#include <system_error>
#include <type_traits>

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include "core/runtime.h"

namespace norvik::organizer {

// Not a coroutine itself: the job is moved straight into the pool's task.
// Callers name the job before the co_await: GCC 12 destroys a lambda with
// captures twice when it is a temporary inside a co_await expression.
template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking_job(Runtime& runtime, F fn) {
    using R = std::invoke_result_t<F&>;
    return runtime.run_blocking([fn = std::move(fn)]() mutable -> std::expected<R, std::string> {
        try {
            return fn();
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
            return std::unexpected(std::string("eccezione sconosciuta"));
        }
    });
}

// Ends the task when it was cancelled while a blocking job ran: the job's
// result is then discarded.
inline asio::awaitable<void> end_if_cancelled() {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw std::system_error(asio::error::operation_aborted);
    }
}

}  // namespace norvik::organizer
