#pragma once
// What the desktop integration works with for the whole run: the runtime and
// the window event loop's thread, the windows, menus and shortcut facility of
// the desktop, the settings and the archive, the neighbours' services, and
// its own managed records (the focus session, the break tracker, the tray
// menu and the shortcut's record). One value exists per run; tests build one
// over their own stand-ins.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "desktop/clock.h"
#include "desktop/focus/focus_session.h"
#include "desktop/pause/break_tracker.h"
#include "desktop/services.h"
#include "desktop/ui_thread.h"
#include "desktop/window_host.h"
#include "platform/global_shortcut.h"
#include "platform/menus.h"
#include "settings/config.h"

namespace norvik {
class Store;
}

namespace norvik::desktop {

// The tray menu and its four live items, registered once the tray is built.
struct TrayMenuState {
    std::shared_ptr<platform::Menu> menu;
    std::shared_ptr<platform::MenuItem> undo;
    std::shared_ptr<platform::MenuItem> dnd;
    std::shared_ptr<platform::MenuItem> focus;
    // Built at set-up, in the menu only while a document reading runs.
    std::shared_ptr<platform::MenuItem> stop_reading;
};

// The chat shortcut's process-wide record.
struct ShortcutRecord {
    std::mutex error_mutex;
    std::optional<std::string> error;      // the last problem, in the language it was made in
    std::atomic<bool> notice_given{false};  // the pet told one problem this run
    std::mutex registration;               // one release-and-register at a time
    std::atomic<bool> installed{false};
    std::unique_ptr<platform::GlobalShortcuts> facility;  // used on the event loop's thread only
};

struct DesktopApp : std::enable_shared_from_this<DesktopApp> {
    DesktopApp(Runtime& rt, DesktopClock& clk, UiThread::Poster post)
        : runtime(rt), clock(clk), ui(std::move(post)), focus(std::make_shared<FocusSessionCell>(clock_origin(clk))) {}
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    Runtime& runtime;
    DesktopClock& clock;
    UiThread ui;
    // Both used on the event loop's thread only; null without a display.
    WindowHost* windows = nullptr;
    platform::MenuToolkit* menus = nullptr;

    std::function<Config()> settings = [] { return Config{}; };
    // The archive; null when it is off for this run.
    std::function<std::shared_ptr<Store>()> archive = [] { return std::shared_ptr<Store>(); };
    // Ends the event loop with the exit code (the tray's quit).
    std::function<void(int)> request_exit = [](int) {};
    // Milliseconds since the user's last input; none when the system cannot tell.
    std::function<std::optional<std::uint64_t>()> user_idle_ms = [] { return std::optional<std::uint64_t>(); };
    // A new start of the program wakes this run and shows the pet (installed
    // runs; portable and demo runs refuse a second start instead).
    bool second_start_wakes = false;
    // Whether a normal run of the program runs in this session beside this
    // one (a demo run): a shortcut taken already is then most likely its own.
    std::function<bool()> normal_run_beside = [] { return false; };
    // How long a closing settings window waits for its page's last save. A
    // page that is only slow (a loaded machine, a disk busy with other
    // writes) must be waited for, or the user's edit is lost; one that never
    // answers is hung, and its window closes anyway.
    std::chrono::milliseconds settings_save_limit{std::chrono::seconds(20)};
    // The system's UI language tag ("it_IT.UTF-8"), for the `auto` setting.
    std::function<std::string()> system_language_tag = [] { return std::string("en"); };
    // The global-shortcut facility of the desktop (installed on the event loop's thread).
    std::function<std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string>(platform::ShortcutHandler)>
        install_shortcuts = [](platform::ShortcutHandler handler) {
            return platform::install_global_shortcuts(std::move(handler));
        };

    PetServices pet;
    QuestionService questions;
    ChatBarService chat;
    TidyUpService tidy;

    // Set at the exit: the periodic work ends and nothing waits for the loop.
    std::atomic<bool> closing{false};

    const std::shared_ptr<FocusSessionCell> focus;
    BreakTrackerCell breaks;
    ShortcutRecord shortcut;

    std::shared_ptr<TrayMenuState> tray() const {
        std::lock_guard lock(tray_mutex_);
        return tray_;
    }
    void set_tray(std::shared_ptr<TrayMenuState> t) {
        std::lock_guard lock(tray_mutex_);
        tray_ = std::move(t);
    }

    // Starts a task on the runtime that keeps this record alive.
    template <class F>
    void spawn(F body) {
        runtime.spawn([self = shared_from_this(), body = std::move(body)]() mutable -> asio::awaitable<void> {
            co_await body(self);
        });
    }

private:
    // A plain mutex: GCC 12's atomic shared_ptr loses references.
    mutable std::mutex tray_mutex_;
    std::shared_ptr<TrayMenuState> tray_;
};

}  // namespace norvik::desktop
