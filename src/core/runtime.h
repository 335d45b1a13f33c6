#pragma once
// The asynchronous runtime: a small io_context thread group for tasks and
// timers, and a blocking pool for SQLite, file work, hashing and extraction.
//
// The task threads share one io_context made with the single-thread hint
// (its locking stays on, so every thread may run it and post to it). With
// that hint the thread that a timer or a descriptor wakes runs the handler
// itself instead of first waking a second thread to take over the wait: an
// idle 5-second tick wakes one thread, not two. Work posted from outside the
// group (the blocking pool's answers, the window loop) still wakes an idle
// task thread, so the group keeps running such work side by side; work a
// task thread starts stays on that thread. So a task thread never blocks
// waiting for other work of the task loop (blocking work goes to the pool).
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace norvik {

// An Asio context whose waiting work can be ended before the context goes:
// its services stay until then, for the timers and channels that outlive
// that work.
template <class Context>
class EndableContext : public Context {
public:
    using Context::Context;
    // Destroys every handler still queued or waiting, and the suspended
    // tasks with them; idempotent, and the context's destruction repeats it.
    void end_waiting_work() { this->shutdown(); }
};

class Runtime {
public:
    explicit Runtime(unsigned task_threads = 2, unsigned blocking_threads = 4);
    // The io_context's hint: see the note at the top.
    static constexpr int kTaskLoopHint = 1;
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return io_; }
    asio::io_context::executor_type executor() { return io_.get_executor(); }
    asio::thread_pool& blocking_pool() { return blocking_; }

    // Starts a task on the runtime and forgets it; its own code reports failures.
    template <class Awaitable>
    void spawn(Awaitable&& task) {
        asio::co_spawn(io_, std::forward<Awaitable>(task), asio::detached);
    }

    // Runs `fn` on the blocking pool and resumes the caller on its own executor.
    template <class F>
    asio::awaitable<std::invoke_result_t<F&>> run_blocking(F fn) {
        return run_on_pool(blocking_, std::move(fn));
    }

    template <class F>
    static asio::awaitable<std::invoke_result_t<F&>> run_on_pool(asio::thread_pool& pool, F fn) {
        using R = std::invoke_result_t<F&>;
        return asio::co_spawn(
            pool, [fn = std::move(fn)]() mutable -> asio::awaitable<R> { co_return fn(); }, asio::use_awaitable);
    }

    // Stops the task threads, waits for the blocking pool to finish its work,
    // then ends the tasks still waiting in either: they go now, while what
    // they may reach on their way out (the application's states) is still
    // there. The timers and channels the runtime's users hold stay usable
    // (their services stay) until the runtime itself goes.
    void shutdown();

private:
    EndableContext<asio::io_context> io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    EndableContext<asio::thread_pool> blocking_;
    std::vector<std::jthread> threads_;
    bool stopped_ = false;
};

}  // namespace norvik
