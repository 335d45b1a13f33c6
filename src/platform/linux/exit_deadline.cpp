#include "platform/exit_deadline.h"

#include <unistd.h>

#include <system_error>

#include "platform/named_thread.h"

namespace norvik::platform {

void ExitDeadline::arm(std::chrono::milliseconds limit, int code, std::function<void()> last_words) {
    if (watch_.joinable()) return;
    try {
        watch_ = std::thread([this, limit, code, last_words = std::move(last_words)] {
            set_current_thread_name("norvik-exit");
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, limit, [this] { return called_off_; })) return;
            // Still holding the lock: the program cannot call the deadline
            // off (and go on to end) while its last words are written.
            if (last_words) last_words();
            ::_exit(code);
        });
    } catch (const std::system_error&) {
        // Without the watch the exit simply takes what it takes.
    }
}

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard lock(mutex_);
        called_off_ = true;
    }
    cv_.notify_all();
    if (watch_.joinable()) watch_.join();
}

}  // namespace norvik::platform
