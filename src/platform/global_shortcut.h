#pragma once
// A system-wide keyboard shortcut: the combination is taken from every other
// program and each press and release of it is reported. Used from the window
// event loop's thread only.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace norvik::platform {

// The text that names a combination held by another program.
inline constexpr std::string_view kShortcutTaken = "already registered";

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Releases every combination this facility holds.
    virtual std::expected<void, std::string> release_all() = 0;
    // Takes the combination of a canonical text ("Ctrl+Alt+F"); when another
    // program holds it, the error contains kShortcutTaken.
    virtual std::expected<void, std::string> take(std::string_view canonical) = 0;
};

// `pressed` is true for a press, false for a release.
using ShortcutHandler = std::function<void(bool pressed)>;

// The facility on the desktop's display; the error says why there is none.
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> install_global_shortcuts(ShortcutHandler handler);

// Reads a canonical text without taking it: modifiers "Ctrl", "Alt",
// "Shift", "Super", then one key: a letter, a digit, "Space" or F1 to F12
// (no leading zeros). The error describes the refusal.
std::expected<void, std::string> parse_global_shortcut(std::string_view canonical);

}  // namespace norvik::platform
