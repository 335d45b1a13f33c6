#pragma once
// The one open question and the side its asker waits on. `pending`, the
// waiter and `next_id` sit under one plain mutex held for a few statements;
// `turn` is the fair asynchronous lock an asker holds from before its
// question is stored until its clean-up is finished.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "companions/ask/ask_question.h"
#include "companions/ask/ask_windows.h"
#include "core/async_lock.h"

namespace norvik::companions {

// One answer crossing from the command to the asker, at most once. Dropping
// the sending side without an answer wakes the asker with nothing.
class AnswerBox {
public:
    explicit AnswerBox(const asio::any_io_executor& ex) : wake_(ex, 1) {}

    // False when the asker no longer waits or an outcome is already there.
    bool send(std::string action);
    // Ends the wait with nothing (no effect once an outcome is there).
    void drop();
    // Waits until an answer or a drop, or `limit`; closes the box. Nothing
    // when no answer came.
    asio::awaitable<std::optional<std::string>> wait(std::chrono::steady_clock::duration limit);

private:
    bool settle(std::optional<std::string> outcome);

    std::mutex mutex_;
    bool open_ = true;
    std::optional<std::optional<std::string>> outcome_;
    asio::experimental::concurrent_channel<void(asio::error_code, int)> wake_;
};

class AskState {
public:
    explicit AskState(const asio::any_io_executor& ex) : turn(ex), executor_(ex) {}

    struct Open {
        std::optional<AskQuestion> pending;
        std::shared_ptr<AnswerBox> waiter;  // the sending side
        std::uint64_t next_id = 0;          // the last id given
    };

    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(open_);
    }

    AsyncLock turn;
    // How long an asker waits for the answer (tests shorten it).
    std::chrono::steady_clock::duration answer_wait = std::chrono::seconds(60);
    const asio::any_io_executor& executor() const { return executor_; }

    // The window layer, set once the windows exist.
    void set_windows(std::shared_ptr<AskWindows> w);
    std::shared_ptr<AskWindows> windows() const;

private:
    mutable std::mutex mutex_;
    Open open_;
    asio::any_io_executor executor_;
    std::shared_ptr<AskWindows> windows_;  // under mutex_
};

}  // namespace norvik::companions
