#pragma once
// The tray menu: built once at set-up, then kept current through its live
// items (the undo item's label, the focus item's label, the Do-not-disturb
// mark and the stop-reading item shown while a document is read).
#include <expected>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"
#include "desktop/menu/undo_label.h"

namespace norvik::desktop {

// On the event loop's thread, once: the tray icon with `icon` and its menu in
// the UI language of this moment, then TrayMenuState. The error is the
// toolkit's; the run then has no tray.
std::expected<void, std::string> build_tray(DesktopApp& app, const std::filesystem::path& icon);

// The focus item's text: the idle, running or asking label of the session.
std::string current_focus_label(DesktopApp& app);
// A work phase runs (an expired one counts until the tick ends it).
bool focus_work_running(DesktopApp& app);

asio::awaitable<void> refresh_focus_item(DesktopApp& app);
// Puts the stop-reading item at the top of the tray menu, or takes it out;
// the look and the change are one step on the event loop's thread.
asio::awaitable<void> set_stop_reading_item(DesktopApp& app, bool show);
// The Do-not-disturb mark from the pet's flag.
asio::awaitable<void> sync_dnd_item(DesktopApp& app);

// The undo label from the archive (never fails: the fixed label, disabled).
asio::awaitable<UndoLabel> undo_item_label(DesktopApp& app);
// Starts a task that brings the tray's undo item up to date; returns at once.
void refresh_undo_item(DesktopApp& app);

// The tray's labels in the current UI language, for every plain and check
// item of the menu and the kept stop-reading item.
asio::awaitable<void> relabel_tray(DesktopApp& app);

}  // namespace norvik::desktop
