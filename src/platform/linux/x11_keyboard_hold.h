#pragma once
// The keyboard held in the X server: a grab in synchronous keyboard mode
// freezes the keyboard, so every key typed meanwhile waits in the server, in
// order, and goes on to the window that has the focus once the grab lets it
// go. Only the connection that made a grab can let it go: each hold is kept
// by a thread of its own on a connection of its own, so its bounds hold
// whatever the program's main loop does.
#include <atomic>
#include <chrono>
#include <memory>

#include <X11/Xlib.h>

#include "platform/keyboard_catch.h"

namespace norvik::platform::x11 {

// What the owner of a hold and the thread that keeps it share.
class HoldShare {
public:
    HoldShare();
    ~HoldShare();
    HoldShare(const HoldShare&) = delete;
    HoldShare& operator=(const HoldShare&) = delete;

    // Asks the keeper to let go; any thread.
    void ask_end();
    bool end_asked() const { return end_asked_.load(); }
    void mark_ended() { ended_.store(true); }
    bool ended() const { return ended_.load(); }
    // Readable once an end is asked: the keeper polls it.
    int wake_fd() const { return wake_fd_; }

private:
    int wake_fd_ = -1;
    std::atomic<bool> end_asked_{false};
    std::atomic<bool> ended_{false};
};

// The owner's side of a hold.
class HeldKeys final : public KeyboardCatch {
public:
    explicit HeldKeys(std::shared_ptr<HoldShare> share) : share_(std::move(share)) {}
    ~HeldKeys() override {
        if (!let_run_) share_->ask_end();
    }
    void end() override { share_->ask_end(); }
    void let_run() override { let_run_ = true; }
    bool ended() const override { return share_->ended(); }

private:
    std::shared_ptr<HoldShare> share_;
    bool let_run_ = false;
};

// The keeper's watch over one hold, on the keeper's connection: the hold is
// due to end once its owner asks, once the focus has moved from the window
// that had it at the start, or at its bound.
class HoldWatch {
public:
    HoldWatch(Display* dpy, std::shared_ptr<HoldShare> share, std::chrono::milliseconds longest);
    bool due();
    // How long the keeper may wait for its connection or the owner before
    // asking again.
    int wait_ms() const;
    int wake_fd() const { return share_->wake_fd(); }
    // Marks the hold ended (the keeper has let go) and logs why.
    void ended();

private:
    enum class Why { asked, focus_moved, bound };
    Display* dpy_;
    std::shared_ptr<HoldShare> share_;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point until_;
    Window focus_before_ = None;
    Why why_ = Why::asked;
};

}  // namespace norvik::platform::x11
