#pragma once
// The main thread runs the event loop; windows and page scripts are touched
// there only. Other threads post their work to it.
#include <chrono>
#include <functional>

namespace norvik::shell {

// Records the calling thread as the main thread (once, at start).
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread's event loop, after the current work there;
// callable from any thread.
void on_main(std::function<void()> fn);

// The same, ahead of every ordinary event of the loop (page messages
// included): for the work that must come first once the loop runs.
void on_main_first(std::function<void()> fn);

// Runs the work already waiting for the main thread, from the main thread
// once its loop has ended: the exit waits there for tasks that may in turn
// be waiting for the main thread.
void run_waiting_main_work();

// Calls `tick` on the main loop every `interval` until it answers false or
// the timer goes. Made, used and destroyed on the main thread.
class MainLoopTimer {
public:
    MainLoopTimer(std::chrono::milliseconds interval, std::function<bool()> tick);
    ~MainLoopTimer();
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;
    bool running() const { return source_ != 0; }

private:
    std::function<bool()> tick_;
    unsigned source_ = 0;
};

}  // namespace norvik::shell
