/*
 * Decides whether the pet may hide when asked from a menu, and what it says as it goes. The
 * coroutine first reads the tray and pet state on the event loop; with no tray shown it collects
 * the remaining ways back and turns them into a line of text. No line means no way back, and the
 * pet stays out.
 */
#include "desktop/menu/hide_pet.h"

#include "core/log.h"
#include "core/text_util.h"
#include "desktop/loggers.h"
#include "desktop/shortcut/chat_shortcut.h"
#include "desktop/shortcut/shortcut_text.h"

namespace norvik::desktop {
namespace {


constexpr BiText kBackOnStart{"Mi nascondo: per richiamarmi riapri Norvik.",
                              "I'm hiding: open Norvik again to bring me back."};
constexpr BiText kBackOnStartOrKeys{"Mi nascondo: per richiamarmi riapri Norvik o premi {}.",
                                    "I'm hiding: open Norvik again or press {} to bring me back."};
constexpr BiText kBackOnKeys{"Mi nascondo: per richiamarmi premi {}.", "I'm hiding: press {} to bring me back."};
constexpr BiText kNoWayBack{
    "Senza l'icona di sistema non saprei come tornare, quindi resto qui. Per chiudermi usa «Esci».",
    "Without the system tray icon I'd have no way back, so I'm staying. To close me, use \u201cQuit\u201d."};
constexpr std::uint64_t kLineMs = 7000;

// Both facts are read in one event-loop call, so they describe the same moment.
struct Seen {
    bool tray = false;
    bool pet_shown = false;
};

WaysBack ways_back(DesktopApp& app) {
    WaysBack ways;
    ways.second_start = app.second_start_wakes;
    const ShortcutConfig shortcut = app.settings().shortcut;
    // The shortcut counts only if it is installed, enabled in the settings and without a recorded
    // error; naming keys that do not work would leave the user stranded.
    if (app.shortcut.installed && shortcut.enabled && !get_shortcut_error(app)) {
        ways.shortcut = shortcut_display_text(shortcut.keys);
    }
    return ways;
}

}  // namespace

// With both ways, the line names both; with one, only that one; with neither, the empty result
// tells the caller not to hide the pet.
std::optional<std::string> hide_line(const WaysBack& ways) {
    if (ways.second_start && ways.shortcut) return fill(kBackOnStartOrKeys.pick(), {*ways.shortcut});
    if (ways.second_start) return std::string(kBackOnStart.pick());
    if (ways.shortcut) return fill(kBackOnKeys.pick(), {*ways.shortcut});
    return std::nullopt;
}

std::string cannot_hide_line() { return std::string(kNoWayBack.pick()); }

asio::awaitable<void> hide_pet_from_menu(std::shared_ptr<DesktopApp> app) {
    auto look = [app] {
        Seen s;
        s.tray = app->tray() && app->menus && app->menus->tray_shown();
        s.pet_shown = app->windows && app->windows->visible("wisp").value_or(false);
        return s;
    };
    const Seen seen = co_await app->ui.call(std::move(look));
    // The tray's own item brings the pet back; showing needs no words.
    if (seen.tray || !seen.pet_shown) {
        app->pet.toggle_visible();
        co_return;
    }
    // Worked out before the toggle, because with no line the pet must not vanish even briefly.
    const auto line = hide_line(ways_back(*app));
    if (!line) {
        menu_log()->info("zirla non nascosta: senza area di notifica non tornerebbe");
        app->pet.tell(cannot_hide_line(), pet::BubbleMood::info, kLineMs);
        co_return;
    }
    app->pet.toggle_visible();
    menu_log()->info("zirla nascosta senza area di notifica: {}", *line);
    app->pet.tell(*line, pet::BubbleMood::info, kLineMs);
}

}  // namespace norvik::desktop
