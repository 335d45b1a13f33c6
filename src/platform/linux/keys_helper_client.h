#pragma once
// The program's side of its keyboard helper (norvik-keys, beside the
// executable): the shortcut's grab and every hold of the keyboard live there,
// bounded by the helper's own clock (see keys_helper/main.cpp). One helper
// serves the whole program; it is started on first use. Every line from it is
// checked as outside input.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/keyboard_catch.h"

namespace norvik::platform::keys {

class KeysHelper {
public:
    // The shortcut's press (with the hold it started) or release; on the
    // helper's reading thread.
    using ShortcutEvents = std::function<void(bool pressed, std::unique_ptr<KeyboardCatch> held)>;

    virtual ~KeysHelper() = default;
    // Holds the keyboard now for at most `longest`.
    virtual std::expected<std::unique_ptr<KeyboardCatch>, std::string> hold(std::chrono::milliseconds longest) = 0;
    // Takes the shortcut (X modifier bits and keysym), whose press holds the
    // keyboard for at most `longest`; the error names kShortcutTaken when
    // another program holds it.
    virtual std::expected<void, std::string> take(unsigned modifiers, std::uint32_t keysym,
                                                  std::chrono::milliseconds longest) = 0;
    // Lets the shortcut go, and ends a hold its press started.
    virtual std::expected<void, std::string> drop() = 0;
    virtual void on_shortcut(ShortcutEvents events) = 0;
};

// The program's helper, started if it is not running; none when it cannot
// be (the reason is logged).
std::shared_ptr<KeysHelper> keys_helper();

}  // namespace norvik::platform::keys
