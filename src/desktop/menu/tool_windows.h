#pragma once
// The secondary windows (welcome, settings, reminders with the notes, PDF
// tools): one window per label, brought back when opened again; the settings
// window saves its pending edits before it closes; and the change of UI
// language that retitles them.
#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "desktop/desktop_app.h"
#include "desktop/menu/menu_action.h"

namespace norvik::desktop {

// The window of `action` (Settings, Reminders, Notes, PdfTools), with its
// title in the UI language of this moment.
WindowPlan tool_window_plan(MenuAction action);
WindowPlan welcome_window_plan();

// Brings back the window with the plan's label (unminimised, shown,
// focused), or builds it, riding out a label that a closing window still
// holds (40 retries 50 ms apart). A new settings window gets its close
// handler. The error is the shell's text.
asio::awaitable<std::expected<void, std::string>> open_or_focus_window(std::shared_ptr<DesktopApp> app,
                                                                       WindowPlan plan);
asio::awaitable<std::expected<void, std::string>> open_welcome_window(std::shared_ptr<DesktopApp> app);
asio::awaitable<std::expected<void, std::string>> open_reminders_window(std::shared_ptr<DesktopApp> app);

// The menus' tool-window actions; a failure is logged and said by the pet.
asio::awaitable<void> open_tool_window(std::shared_ptr<DesktopApp> app, MenuAction action);

// The first close request of a settings window is held: the page saves what
// it has not saved yet (window.__wispFlush), and the window closes once that
// save answered, at most DesktopApp::settings_save_limit later. A save the
// page refuses keeps the window open; the user's next close then goes
// through at once.
void attach_settings_flush(const std::shared_ptr<DesktopApp>& app, const std::string& label);

// Switches the UI language and everything that shows it: the tray's labels,
// the focus and undo items, the titles of the secondary windows, and the
// pages (wisp://language).
asio::awaitable<void> apply_ui_language(std::shared_ptr<DesktopApp> app, UiLanguage language);

}  // namespace norvik::desktop
