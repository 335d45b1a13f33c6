/*
 * Decides when a keyboard hold must end and tells the reason in the log. The owner's request sets
 * a flag in HoldShare and makes an eventfd readable, so a keeper polling it wakes at once. On its
 * side due() tests request, focus and time in that order and stores the reason, wait_ms() bounds
 * the pause before the next test, and ended() comes last, since it logs the stored reason.
 */
#include "platform/linux/x11_keyboard_hold.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/linux/loggers.h"

namespace norvik::platform::x11 {
namespace {

// How often the keeper asks the server where the focus is: the window asked
// for takes its keys within this of having the focus.
constexpr int kLookEveryMs = 10;

Window focus_of(Display* dpy) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus;
}

}  // namespace

HoldShare::HoldShare() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HoldShare::~HoldShare() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

void HoldShare::ask_end() {
    // The flag is set even without an eventfd; a keeper then sees it at its next look. Repeated
    // requests write nothing.
    if (end_asked_.exchange(true) || wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
}

// until_ can use since_ because since_ is declared first and so is set first.
HoldWatch::HoldWatch(Display* dpy, std::shared_ptr<HoldShare> share, std::chrono::milliseconds longest)
    : dpy_(dpy), share_(std::move(share)), until_(since_ + longest), focus_before_(focus_of(dpy)) {}

bool HoldWatch::due() {
    if (share_->end_asked()) {
        why_ = Why::asked;
        return true;
    }
    // The window asked for has the focus, or the user gave it to another.
    if (focus_of(dpy_) != focus_before_) {
        why_ = Why::focus_moved;
        return true;
    }
    if (std::chrono::steady_clock::now() >= until_) {
        why_ = Why::bound;
        return true;
    }
    return false;
}

int HoldWatch::wait_ms() const {
    // Rounded up, so 0.4 ms left waits 1 ms and doesn't spin on 0; 250 ms left is cut to 10.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kLookEveryMs));
}

void HoldWatch::ended() {
    share_->mark_ended();
    const auto held =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since_).count();
    switch (why_) {
    case Why::bound:
        keyboard_log()->warn("tastiera trattenuta {} ms senza che la finestra attesa prendesse il fuoco: "
                             "i tasti vanno alla finestra che lo ha", held);
        break;
    case Why::focus_moved:
        keyboard_log()->debug("tastiera lasciata dopo {} ms: il fuoco è passato a un'altra finestra", held);
        break;
    case Why::asked:
        keyboard_log()->debug("tastiera lasciata dopo {} ms", held);
        break;
    }
}

}  // namespace norvik::platform::x11
