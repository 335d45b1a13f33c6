#include "desktop/shortcut/chat_shortcut.h"

#include <chrono>

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "desktop/loggers.h"
#include "desktop/shortcut/shortcut_text.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;

constexpr BiText kNoFacility{"Su questo computer non riesco a usare una scorciatoia globale.",
                             "I can't use a global shortcut on this computer."};
constexpr BiText kTaken{"{} la usa già un altro programma: scegline un'altra.",
                        "Another program already uses {}: pick a different one."};
constexpr BiText kCannotTurnOn{"Non riesco ad attivare {}: prova un'altra combinazione nelle Impostazioni.",
                               "I can't turn on {}: try another combination in Settings."};
constexpr BiText kNotice{"La scorciatoia della chat non funziona. {}", "The chat shortcut isn't working. {}"};

// How long a registration waits for the event loop to carry out one request.
constexpr auto kLoopAnswerLimit = 5s;

std::expected<void, std::string> on_loop(DesktopApp& app,
                                         std::function<std::expected<void, std::string>(platform::GlobalShortcuts&)> f) {
    auto answer = app.ui.call_and_wait(
        [&app, f = std::move(f)]() -> std::expected<void, std::string> {
            if (!app.shortcut.facility) return std::unexpected(std::string("facility assente"));
            return f(*app.shortcut.facility);
        },
        kLoopAnswerLimit);
    if (!answer) return std::unexpected(std::string("il ciclo delle finestre non ha risposto"));
    return *answer;
}

// Whether the facility's error says another program holds the combination.
bool held_elsewhere(const std::string& error) {
    return ascii_lower(error).find(platform::kShortcutTaken) != std::string::npos;
}

std::string refusal_message(const std::string& display, const std::string& error) {
    return fill(held_elsewhere(error) ? kTaken.pick() : kCannotTurnOn.pick(), {display});
}

// The record follows the facility's word that the shortcut taken stopped
// working or works again, after any registration under way: its outcome is
// older.
asio::awaitable<void> follow_shortcut_state(std::shared_ptr<DesktopApp> app, std::optional<std::string> trouble) {
    // Named before the co_await: GCC 12 destroys a capturing temporary there twice.
    auto follow = [app, trouble] {
        std::lock_guard serial(app->shortcut.registration);
        const ShortcutConfig settings = app->settings().shortcut;
        if (!settings.enabled) return;
        const std::string display = shortcut_display_text(settings.keys);
        const auto before = get_shortcut_error(*app);
        std::optional<std::string> now;
        if (trouble) now = refusal_message(display, *trouble);
        if (now == before) return;
        if (now) shortcut_log()->warn("scorciatoia {} non più attiva: {}", display, *trouble);
        else shortcut_log()->info("scorciatoia {} di nuovo attiva", display);
        set_shortcut_error(*app, std::move(now));
    };
    co_await app->runtime.run_blocking(std::move(follow));
}

}  // namespace

void install_shortcut_facility(DesktopApp& app) {
    std::weak_ptr<DesktopApp> weak = app.weak_from_this();
    auto installed = app.install_shortcuts([weak](bool pressed, std::unique_ptr<platform::KeyboardCatch> keys) {
        if (const auto self = weak.lock()) on_hotkey_event(*self, pressed, std::move(keys));
    });
    if (!installed) {
        shortcut_log()->error("scorciatoia globale non disponibile: {}", installed.error());
        set_shortcut_error(app, std::string(kNoFacility.pick()));
        return;
    }
    app.shortcut.facility = std::move(*installed);
    app.shortcut.facility->on_state([weak](std::optional<std::string> trouble) {
        if (const auto self = weak.lock()) {
            self->spawn([trouble](std::shared_ptr<DesktopApp> owner) { return follow_shortcut_state(owner, trouble); });
        }
    });
    app.shortcut.installed = true;
}

void register_chat_shortcut(DesktopApp& app) {
    if (!app.shortcut.installed) return;
    std::lock_guard serial(app.shortcut.registration);
    const ShortcutConfig settings = app.settings().shortcut;
    if (auto released = on_loop(app, [](platform::GlobalShortcuts& f) { return f.release_all(); }); !released) {
        shortcut_log()->warn("scorciatoia, rilascio della precedente: {}", released.error());
    }
    if (!settings.enabled) {
        set_shortcut_error(app, std::nullopt);
        return;
    }
    const std::string display = shortcut_display_text(settings.keys);
    std::optional<std::string> problem;
    const auto canonical = parse_shortcut(settings.keys, platform::parse_global_shortcut);
    if (!canonical) {
        problem = canonical.error();
    } else {
        const std::string keys = *canonical;
        const auto taken = on_loop(app, [keys](platform::GlobalShortcuts& f) { return f.take(keys); });
        if (taken) {
            shortcut_log()->info("scorciatoia della chat: {}", display);
        } else {
            shortcut_log()->warn("scorciatoia {} non registrata: {}", display, taken.error());
            if (held_elsewhere(taken.error()) && app.normal_run_beside()) {
                // The copy of the program the user runs anyway keeps it: nothing to tell.
                shortcut_log()->info("scorciatoia {} lasciata alla Norvik già aperta", display);
            } else {
                problem = refusal_message(display, taken.error());
            }
        }
    }
    if (problem && !app.shortcut.notice_given.exchange(true)) {
        app.pet.notify(fill(kNotice.pick(), {*problem}), pet::BubbleMood::info, 9000);
    }
    set_shortcut_error(app, std::move(problem));
}

void set_shortcut_error(DesktopApp& app, std::optional<std::string> text) {
    std::lock_guard lock(app.shortcut.error_mutex);
    app.shortcut.error = std::move(text);
}

std::optional<std::string> get_shortcut_error(DesktopApp& app) {
    std::lock_guard lock(app.shortcut.error_mutex);
    return app.shortcut.error;
}

void on_hotkey_event(DesktopApp& app, bool pressed, std::unique_ptr<platform::KeyboardCatch> keys) {
    if (!pressed) return;
    // A press heard only once the keys typed after it have gone on to the
    // window that has the focus (the program stood still longer than their
    // hold: stopped, or stalled): the user types there since, and a bar
    // opened now would take what they type next.
    const bool late = keys && keys->ended();
    // The keys typed since the press wait for the bar it opens; keys typed
    // after a press that closes the bar it has go on once the bar is gone
    // (the shell tells the two apart by the bar's focus).
    if (!late) app.chat.expect_typing(std::move(keys));
    app.spawn([late](std::shared_ptr<DesktopApp> self) { return on_chat_shortcut(self, late); });
}

asio::awaitable<void> on_chat_shortcut(std::shared_ptr<DesktopApp> app, bool late) {
    struct Seen {
        bool chat = false;
        std::optional<bool> pet_visible;
    };
    auto look = [app] {
        Seen s;
        if (!app->windows) return s;
        s.chat = app->windows->exists("chat");
        s.pet_visible = app->windows->visible("wisp");
        return s;
    };
    const Seen seen = co_await app->ui.call(std::move(look));
    if (seen.chat) {
        shortcut_log()->info("scorciatoia: chiudo la chat");
        if (auto closed = co_await app->chat.close(); !closed) {
            shortcut_log()->warn("scorciatoia, chiusura della chat: {}", closed.error());
        }
        co_return;
    }
    if (late) {
        shortcut_log()->info("scorciatoia: premuta quando i tasti battuti dopo erano già andati avanti, non apro la chat");
        co_return;
    }
    shortcut_log()->info("scorciatoia: apro la chat");
    if (seen.pet_visible == false) app->pet.toggle_visible();
    app->pet.spawn_open_chat();
}

}  // namespace norvik::desktop
