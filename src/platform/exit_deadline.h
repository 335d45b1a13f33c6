#pragma once
// The last moments of the program: once its orderly exit is done, whatever
// still runs (a job of the blocking pool, a thread being joined, the
// toolkit's own teardown) may keep the process alive only so long.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norvik::platform {

class ExitDeadline {
public:
    ExitDeadline() = default;
    // The end came in time: the deadline is called off.
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // From now on the process ends with `code` when it still runs after
    // `limit`, right after `last_words` (a log line, flushed). Nothing else of
    // the program runs from that moment. Once only.
    void arm(std::chrono::milliseconds limit, int code, std::function<void()> last_words);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool called_off_ = false;
    std::thread watch_;
};

}  // namespace norvik::platform
