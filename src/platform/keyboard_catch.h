#pragma once
// Keys typed while a window of the program is on its way to the screen.
// The display sends keys to the window that has the focus when they are
// typed: between a request for a window that takes text and the moment that
// window has the focus, they went to whatever window had it before, and
// were lost to the new one. A catch takes the keyboard from every window
// until it is released, and hands over what was typed meanwhile. Used from
// the window event loop's thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvik::platform {

// One key as the display reported it.
struct TypedKey {
    bool press = true;        // false for a release
    unsigned keycode = 0;     // the hardware code
    unsigned state = 0;       // the modifier and keyboard-group bits
    std::uint32_t time = 0;   // the display's time of the key
};

class KeyboardCatch {
public:
    // Without `release`, lets the keyboard go and forgets the keys.
    virtual ~KeyboardCatch() = default;
    // Lets the keyboard go. `done` gets every key typed before that, in the
    // order typed, once the last of them has reached the program (keys the
    // display had sent before it let go may still be on their way).
    virtual void release(std::function<void(std::vector<TypedKey>)> done) = 0;
};

// Takes the keyboard now; the error says why it could not (another program
// holds it, no display the program may grab on).
std::expected<std::unique_ptr<KeyboardCatch>, std::string> catch_keyboard();

// Whether the keyboard focus is in the native window `window` or a window
// inside it.
bool has_keyboard_focus(std::uint64_t window);

}  // namespace norvik::platform
