#pragma once
// Short-lived worker threads with a name and a chosen stack size, for work that
// must not run on the caller's own stack (text recognition, for one).
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

namespace norvik::platform {

enum class ThreadEnd { completed, aborted };

// Runs `body` on a new thread named `name` (cut to the system's 15 bytes) with a
// stack of `stack_bytes`, and waits for it. `aborted` when the body threw.
// The error is the system's when the thread cannot be started.
std::expected<ThreadEnd, std::error_code> run_on_named_thread(std::string_view name, std::size_t stack_bytes,
                                                              const std::function<void()>& body);

// Starts `body` on a new thread named `name` (cut to 15 bytes) with the
// system's default stack and lets it go: nobody joins it, and it ends when
// the body returns. The error is the system's when it cannot be started.
std::expected<void, std::error_code> start_detached_thread(std::string_view name, std::function<void()> body);

// Threads of one name and stack size that work beside their owner, who goes on
// with its own part meanwhile; they are joined by join() or the destructor. A
// body that throws ends its thread and nothing else: bodies report their own
// failures.
class NamedThreadGroup {
public:
    NamedThreadGroup(std::string_view name, std::size_t stack_bytes);
    ~NamedThreadGroup();
    NamedThreadGroup(const NamedThreadGroup&) = delete;
    NamedThreadGroup& operator=(const NamedThreadGroup&) = delete;

    // Starts one more thread running `body`; the system's error when it cannot.
    std::expected<void, std::error_code> start(std::function<void()> body);
    // Waits for every started thread.
    void join();
    std::size_t size() const { return threads_.size(); }

private:
    struct Thread;
    std::string name_;
    std::size_t stack_bytes_;
    std::vector<std::unique_ptr<Thread>> threads_;
};

// Names the calling thread (cut to 15 bytes).
void set_current_thread_name(std::string_view name);

}  // namespace norvik::platform
