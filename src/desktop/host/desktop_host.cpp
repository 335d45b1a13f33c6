/*
 * Joins the desktop features to a running webview shell and takes them apart again. The
 * constructor gives the app raw pointers to the window host and menu toolkit owned here, start()
 * adds the keeper thread, the shortcut facility and the tray, and stop() ends the keeper before it
 * clears those pointers. The keeper has a thread of its own, so the callbacks built here send
 * their window work through `ui.call_and_wait`, bounded by one second.
 */
#include "desktop/host/desktop_host.h"

#include <array>
#include <chrono>

#include "core/log.h"
#include "desktop/host/shell_window_host.h"
#include "desktop/keeper/keeper.h"
#include "desktop/menu/menu_handler.h"
#include "desktop/menu/tray_icon.h"
#include "desktop/menu/tray_menu.h"
#include "desktop/shortcut/chat_shortcut.h"
#include "shell/shell.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;

// How long the keeper waits for the event loop to name its windows.
constexpr auto kLookupLimit = 1s;
constexpr std::array<std::string_view, 4> kGroup{"wisp", "bubble", "chat", "ask"};

// The callbacks hold the app weakly, so the keeper does not prolong its life; once it is gone they
// answer none, an empty group, or do nothing. The inner lambdas capture the locked pointer, which
// keeps the app alive until the queued call is done with.
KeeperEnv keeper_env(const std::shared_ptr<DesktopApp>& app, const shell::Shell& shell) {
    KeeperEnv env;
    // The keeper stops before the shell goes.
    env.pet_shown = [&shell] { return shell.is_shown("wisp"); };
    std::weak_ptr<DesktopApp> weak = app;
    env.pet_window = [weak]() -> std::optional<std::uint64_t> {
        const auto a = weak.lock();
        if (!a) return std::nullopt;
        auto id = a->ui.call_and_wait(
            [a]() -> std::optional<std::uint64_t> { return a->windows ? a->windows->native_id("wisp") : std::nullopt; },
            kLookupLimit);
        // Folds two optionals into one: the outer is empty when the call brought no answer, the
        // inner when the window has no native id.
        return id ? *id : std::nullopt;
    };
    env.group = [weak]() -> std::vector<GroupWindow> {
        const auto a = weak.lock();
        if (!a) return {};
        auto group = a->ui.call_and_wait(
            [a] {
                std::vector<GroupWindow> out;
                if (!a->windows) return out;
                for (auto label : kGroup) {
                    if (const auto id = a->windows->native_id(label)) {
                        // A window whose visibility is unknown counts as not shown, so show_again
                        // will not bring it up.
                        out.push_back({std::string(label), *id, a->windows->visible(label).value_or(false)});
                    }
                }
                return out;
            },
            kLookupLimit);
        return group ? std::move(*group) : std::vector<GroupWindow>{};
    };
    env.show_again = [weak](const std::vector<GroupWindow>& shown) {
        const auto a = weak.lock();
        if (!a) return;
        (void)a->ui.call_and_wait(
            [a, shown] {
                if (!a->windows) return false;
                for (const auto& w : shown) {
                    (void)a->windows->hide(w.label);
                    (void)a->windows->show(w.label);
                }
                return true;
            },
            kLookupLimit);
    };
    return env;
}

}  // namespace

DesktopHost::DesktopHost(shell::Shell& shell, std::shared_ptr<DesktopApp> app)
    : shell_(shell), app_(std::move(app)), windows_(std::make_unique<ShellWindowHost>(shell)) {
    std::weak_ptr<DesktopApp> weak = app_;
    menus_ = platform::open_menu_toolkit([weak](const std::string& id) {
        if (const auto a = weak.lock()) on_menu_event(*a, id);
    });
    app_->windows = windows_.get();
    app_->menus = menus_.get();
}

DesktopHost::~DesktopHost() { stop(); }

void DesktopHost::start(const std::filesystem::path& icon_folder) {
    keeper_ = std::make_unique<DesktopKeeper>(keeper_env(app_, shell_));
    install_shortcut_facility(*app_);
    const auto icon = write_tray_icon(icon_folder, platform::primary_display_scale());
    auto built = icon ? build_tray(*app_, *icon) : std::unexpected(icon.error());
    if (!built) log::get("norvik_lib")->warn("icona nel tray non disponibile: {}", built.error());
}

void DesktopHost::stop() {
    if (stopped_) return;
    stopped_ = true;
    app_->closing = true;
    // This joins the keeper on the event loop's own thread, which the keeper may be waiting for at
    // that moment; kLookupLimit is what ends such a wait. The pointers are cleared only after the
    // join.
    keeper_.reset();
    if (app_->shortcut.facility) (void)app_->shortcut.facility->release_all();
    app_->windows = nullptr;
    app_->menus = nullptr;
    windows_->close();
}

}  // namespace norvik::desktop
