#pragma once
// Runs a task of the asynchronous runtime to its end from a test.
#include <chrono>
#include <future>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime.h"

namespace norvik::test {

template <class T>
T run_task(Runtime& rt, asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto future = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
    return future.get();
}

}  // namespace norvik::test
