#pragma once
// The program's side of its keyboard helper (norvik-keys, beside the
// executable): the shortcut's grab and every hold of the keyboard live there,
// bounded by the helper's own clock (see keys_helper/main.cpp). One helper
// serves the whole program. It is started on first use, on a thread of its
// own: nobody waits for it, and the keyboard is not held until it is ready.
// A helper that ends (killed, crashed, short of memory) is started again,
// after a pause that grows while new ones end soon, and the shortcut taken
// again; one that leaves the program's questions unanswered for the hold's
// bound (stopped, stuck) is ended, which lets its grabs go. Every line from
// it is checked as outside input.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/keyboard_catch.h"

namespace norvik::platform::keys {

class KeysHelper {
public:
    // The shortcut's press (with the hold it started) or release; on the
    // helper's reading thread.
    using ShortcutEvents = std::function<void(bool pressed, std::unique_ptr<KeyboardCatch> held)>;
    // The shortcut taken stopped working, with why, or works again (no
    // text); on the keeper's thread.
    using ShortcutState = std::function<void(std::optional<std::string> trouble)>;

    virtual ~KeysHelper() = default;
    // Holds the keyboard now for at most `longest`; an error at once while
    // no helper is ready.
    virtual std::expected<std::unique_ptr<KeyboardCatch>, std::string> hold(std::chrono::milliseconds longest) = 0;
    // Takes the shortcut (X modifier bits and keysym), whose press holds the
    // keyboard for at most `longest`, now and in every helper started after;
    // the error names kShortcutTaken when another program holds it.
    virtual std::expected<void, std::string> take(unsigned modifiers, std::uint32_t keysym,
                                                  std::chrono::milliseconds longest) = 0;
    // Lets the shortcut go, and ends a hold its press started.
    virtual std::expected<void, std::string> drop() = 0;
    virtual void on_shortcut(ShortcutEvents events) = 0;
    virtual void on_shortcut_state(ShortcutState state) = 0;
};

// The program's helper, started if it is not running; none when there is no
// helper beside the executable (the reason is logged).
std::shared_ptr<KeysHelper> keys_helper();

}  // namespace norvik::platform::keys
