#pragma once
// Clicks on the tray menu and the pet's context menu, and the pet menu
// itself, built afresh at each right click.
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

// Every click of every menu; never waits (work that waits runs as a task).
void on_menu_event(DesktopApp& app, const std::string& id);

// Builds the pet menu in the UI language of this moment and pops it up over
// the pet at the pointer; failures are logged. `closed` (may be empty) runs
// once when the menu has gone, or at once when none opened.
asio::awaitable<void> show_pet_menu(DesktopApp& app, std::function<void()> closed = {});

}  // namespace norvik::desktop
