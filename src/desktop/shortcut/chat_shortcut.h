#pragma once
// The chat's global shortcut: the facility installed at set-up, the
// registration of the configured combination with its record of the last
// problem, and what a press does (the chat bar opens or closes).
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"

namespace norvik::desktop {

// Once, on the event loop's thread. A failure is logged and recorded; the
// run goes on without a shortcut.
void install_shortcut_facility(DesktopApp& app);

// Releases whatever the facility holds and takes the configured shortcut.
// Blocking (it waits for the event loop's answers): run it on the blocking
// pool. Runs never overlap. Its outcome is the error record, the log and at
// most one pet notice per run of the program.
void register_chat_shortcut(DesktopApp& app);

void set_shortcut_error(DesktopApp& app, std::optional<std::string> text);
// The settings view's `shortcut_error`.
std::optional<std::string> get_shortcut_error(DesktopApp& app);

// The facility's handler, on the event loop: a press toggles the chat bar in
// a task; the keys typed after it, held since the press, reach the bar it
// opens, or the window that has the focus once the bar it closes is gone. A
// press whose hold has ended before it was heard (`late`) opens no bar.
void on_hotkey_event(DesktopApp& app, bool pressed, std::unique_ptr<platform::KeyboardCatch> keys = nullptr);
asio::awaitable<void> on_chat_shortcut(std::shared_ptr<DesktopApp> app, bool late = false);

}  // namespace norvik::desktop
