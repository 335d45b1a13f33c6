#pragma once
// Work raced against the stop signal: the first to finish decides. When the
// stop wins, the work is cancelled where it stands (a model request it made
// is abandoned, its transfer ended and its permit given back) while blocking
// jobs it started run to their end on their own and are discarded; the
// caller does not wait for them.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "core/stop_signal.h"

namespace norvik::organizer {

namespace race_detail {
inline constexpr int kWorkDone = 1;
inline constexpr int kStopped = 0;
}  // namespace race_detail

// The work's result, or none when the stop came first (at once when it was
// already requested). An exception of the work reaches the caller.
template <class T>
asio::awaitable<std::optional<T>> unless_stopped(asio::any_io_executor ex, std::function<asio::awaitable<T>()> work,
                                                 StopSignal& stop) {
    if (stop.requested()) co_return std::nullopt;
    struct Race {
        explicit Race(const asio::any_io_executor& e) : strand(asio::make_strand(e)), done(e, 2) {}
        asio::strand<asio::any_io_executor> strand;  // both sides and their cancellations run here
        asio::experimental::concurrent_channel<void(asio::error_code, int)> done;
        asio::cancellation_signal cancel_work;
        asio::cancellation_signal cancel_watch;
        std::mutex mutex;
        std::optional<T> result;
        std::exception_ptr failure;
    };
    auto race = std::make_shared<Race>(ex);
    asio::co_spawn(
        race->strand,
        [race, work = std::move(work)]() -> asio::awaitable<void> {
            T value = co_await work();
            std::lock_guard lock(race->mutex);
            race->result.emplace(std::move(value));
        },
        asio::bind_cancellation_slot(race->cancel_work.slot(), [race](std::exception_ptr e) {
            {
                std::lock_guard lock(race->mutex);
                race->failure = e;
            }
            race->done.try_send(asio::error_code{}, race_detail::kWorkDone);
        }));
    asio::co_spawn(
        race->strand, [&stop]() -> asio::awaitable<void> { co_await stop.wait(); },
        asio::bind_cancellation_slot(race->cancel_watch.slot(), [race](std::exception_ptr) {
            race->done.try_send(asio::error_code{}, race_detail::kStopped);
        }));

    auto [ec, first] = co_await race->done.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec || first == race_detail::kStopped) {
        asio::post(race->strand, [race] { race->cancel_work.emit(asio::cancellation_type::terminal); });
        co_return std::nullopt;
    }
    asio::post(race->strand, [race] { race->cancel_watch.emit(asio::cancellation_type::terminal); });
    std::lock_guard lock(race->mutex);
    if (race->failure) std::rethrow_exception(race->failure);
    co_return std::move(race->result);
}

}  // namespace norvik::organizer
