#pragma once
// Blocking work awaited from a task, with the failure of the job itself (it
// threw) as a value; a cancelled wait still ends the task.
#include <expected>
#include <string>
#include <system_error>
#include <type_traits>

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include "core/runtime.h"

namespace norvik::organizer {

template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking_job(Runtime& runtime, F fn) {
    try {
        co_return co_await runtime.run_blocking(std::move(fn));
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted) throw;
        co_return std::unexpected(std::string(e.what()));
    } catch (const std::exception& e) {
        co_return std::unexpected(std::string(e.what()));
    }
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
