#pragma once
// Work with a companion task beside it (a beat that shows progress, a watch
// that says why the work waits): the companion runs until the work ends,
// however it ends, and is then cancelled and waited for; the work's value or
// failure is the result. Asio's `||` alone waits for a successful end, so a
// work that fails would wait for ever on a companion that never ends.
#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace norvik {

namespace beside_detail {

template <class T>
struct Ended {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <class T>
asio::awaitable<Ended<T>> ended(asio::awaitable<T> work) {
    Ended<T> out;
    try {
        out.value.emplace(co_await std::move(work));
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

}  // namespace beside_detail

template <class T>
asio::awaitable<T> with_companion(asio::awaitable<T> work, asio::awaitable<void> companion) {
    using namespace asio::experimental::awaitable_operators;
    auto raced = co_await (beside_detail::ended(std::move(work)) || std::move(companion));
    auto& got = std::get<0>(raced);
    if (got.failure) std::rethrow_exception(got.failure);
    co_return std::move(*got.value);
}

}  // namespace norvik
