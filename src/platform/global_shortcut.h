#pragma once
// A system-wide keyboard shortcut: the combination is taken from every other
// program and each press and release of it is reported. Used from the window
// event loop's thread only.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard_catch.h"

namespace norvik::platform {

// The text that names a combination held by another program.
inline constexpr std::string_view kShortcutTaken = "already registered";

// Told on the window event loop's thread when the combination taken stops
// working after it was taken (the text says why, and contains
// kShortcutTaken when another program has it now), and when it works again
// (no text).
using ShortcutStateHandler = std::function<void(std::optional<std::string> trouble)>;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Releases every combination this facility holds.
    virtual std::expected<void, std::string> release_all() = 0;
    // Takes the combination of a canonical text ("Ctrl+Alt+F"); when another
    // program holds it, the error contains kShortcutTaken.
    virtual std::expected<void, std::string> take(std::string_view canonical) = 0;
    // A facility whose combination cannot be lost once taken never tells.
    virtual void on_state(ShortcutStateHandler handler) { (void)handler; }
};

// `pressed` is true for a press, false for a release; both reach the handler
// on the window event loop's thread, in order. A press comes with the
// keyboard caught from that very press on (see KeyboardCatch), the keys typed
// after it held for the window it asks for: the handler keeps the catch for
// that window, or drops it and the keys go on at once. A catch the handler
// has not had by `catch_longest` (its loop stalls, the program is stopped)
// has ended by then. Where the keyboard cannot be held (the program's
// keyboard helper does not start) a press comes with no catch.
using ShortcutHandler = std::function<void(bool pressed, std::unique_ptr<KeyboardCatch> keys)>;

// The facility on the desktop's display; the error says why there is none.
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> install_global_shortcuts(
    ShortcutHandler handler, std::chrono::milliseconds catch_longest = kLongestKeyboardCatch);

// Reads a canonical text without taking it: modifiers "Ctrl", "Alt",
// "Shift", "Super", then one key: a letter, a digit, "Space" or F1 to F12
// (no leading zeros). The error describes the refusal.
std::expected<void, std::string> parse_global_shortcut(std::string_view canonical);

}  // namespace norvik::platform
