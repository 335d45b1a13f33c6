#pragma once
// Hiding the pet from a menu. With a tray on screen its Show/Hide item brings
// the pet back; many Linux desktops show no tray, and then the bubble says,
// as the pet goes, what brings it back: a new start of Norvik (which wakes
// this run) or the chat shortcut. A run that neither can wake keeps the pet
// out and says so, rather than leave the user with no way to reach it.
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

// The ways back from hiding this run has without a tray.
struct WaysBack {
    bool second_start = false;            // a new start wakes this run
    std::optional<std::string> shortcut;  // the working chat shortcut, as the user reads it
};

// The bubble's line as the pet hides in the current UI language, or none
// when nothing could bring the pet back.
std::optional<std::string> hide_line(const WaysBack& ways);
// What the pet says instead of hiding when nothing could bring it back.
std::string cannot_hide_line();

// The menu's Hide (and the tray's Show/Hide): toggles the pet; without a
// tray on screen, hides it only with a way back and tells which.
asio::awaitable<void> hide_pet_from_menu(std::shared_ptr<DesktopApp> app);

}  // namespace norvik::desktop
