#pragma once
// Keys typed while a window of the program is on its way to the screen.
// The display sends keys to the window that has the focus when they are
// processed: between a request for a window that takes text and the moment
// that window has the focus, they went to whatever window had it before.
// A catch holds the keyboard in the display itself: the keys typed while it
// lasts wait there, in order, and go on when it ends to the window that has
// the focus then. It ends as soon as the focus moves from the window that had
// it (to the window asked for, or to one the user chose), when its owner ends
// it, or at its bound, which runs on a clock of its own whatever the
// program's main loop does: no key is lost, and none goes to a window the
// user did not choose.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace norvik::platform {

// How long a catch holds the keys at most: a window that has not taken the
// focus by then will not have the user's typing wait for it.
inline constexpr std::chrono::milliseconds kLongestKeyboardCatch{3000};

class KeyboardCatch {
public:
    // Ends the catch, unless it was let run.
    virtual ~KeyboardCatch() = default;
    // Ends it now: the keys held go on to the window that has the focus.
    virtual void end() = 0;
    // Lets it run on without its owner, no window on its way for it: until
    // the focus is on another window than the one that had it, whoever put
    // it there, or its bound.
    virtual void let_run() = 0;
    // Whether it has ended; from any thread.
    virtual bool ended() const = 0;
};

// Holds the keyboard now for at most `longest`; the error says why it could
// not (another program holds it, no display). Any thread.
std::expected<std::unique_ptr<KeyboardCatch>, std::string> catch_keyboard(
    std::chrono::milliseconds longest = kLongestKeyboardCatch);

// Whether the keyboard focus is in the native window `window` or a window
// inside it. On the window event loop's thread.
bool has_keyboard_focus(std::uint64_t window);

}  // namespace norvik::platform
