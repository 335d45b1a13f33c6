#pragma once
// The desktop integration joined to the webview shell of a run: its windows,
// its menus and tray, the global-shortcut facility, and the keeper thread.
#include <filesystem>
#include <memory>

#include "desktop/desktop_app.h"

namespace norvik::shell {
class Shell;
}

namespace norvik::desktop {

class DesktopKeeper;
class ShellWindowHost;

class DesktopHost {
public:
    // On the event loop's thread: `app` reaches the shell's windows and the
    // desktop's menus from now on.
    DesktopHost(shell::Shell& shell, std::shared_ptr<DesktopApp> app);
    ~DesktopHost();
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    // The set-up's share, on the event loop's thread: the keeper thread, the
    // shortcut facility, then the tray (its picture written into
    // `icon_folder`); a tray that cannot be built is logged.
    void start(const std::filesystem::path& icon_folder);

    // At the exit, on the event loop's thread and before the shell goes: the
    // periodic work ends, the keeper is joined, the shortcut released, and
    // nothing reaches the shell any more.
    void stop();

    const std::shared_ptr<DesktopApp>& app() const { return app_; }

private:
    shell::Shell& shell_;
    std::shared_ptr<DesktopApp> app_;
    std::unique_ptr<ShellWindowHost> windows_;
    std::unique_ptr<platform::MenuToolkit> menus_;
    std::unique_ptr<DesktopKeeper> keeper_;
    bool stopped_ = false;
};

}  // namespace norvik::desktop
