/*
 * Opens, revives and retitles the secondary windows, and holds back the closing of the settings
 * window until its page has saved. An open request becomes a WindowPlan, which a coroutine carries
 * out in short steps through app->ui.call, pausing between steps and never inside one. The
 * settings save passes through three hands: the close handler starts a page script, the script's
 * callback puts its answer in a channel, and a spawned task waits for that answer or a time limit
 * before asking for the close again. A language change sets the global language first, because
 * titles and labels are picked from it.
 */
#include "desktop/menu/tool_windows.h"

#include <array>
#include <chrono>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "core/log.h"
#include "core/text_util.h"
#include "desktop/loggers.h"
#include "desktop/menu/tray_menu.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;

// The titles stay as language pairs and are picked at the time of use, so the same constants serve
// for building a window and for retitling it later.
constexpr BiText kSettingsTitle{"Impostazioni – Norvik", "Settings – Norvik"};
constexpr BiText kRemindersTitle{"Scadenze – Norvik", "Reminders – Norvik"};
constexpr BiText kPdfTitle{"Strumenti PDF – Norvik", "PDF tools – Norvik"};
constexpr BiText kWelcomeTitle{"Benvenuto – Norvik", "Welcome – Norvik"};
constexpr BiText kCannotOpen{"Non riesco ad aprire la finestra: riprova.", "I can't open the window: try again."};

// 40 pauses of 50 ms make about 2 seconds of waiting at most; a conflict on the 41st attempt is
// returned as an error.
constexpr int kLabelRetries = 40;
constexpr auto kLabelRetryPause = 50ms;

// The && makes this a harmless no-op on a page that has not defined the hook.
constexpr std::string_view kNotesHook = "window.__wispNotes && window.__wispNotes()";
// Settles with the page's own save: "refused" when the page kept its values
// back or the save answered an error.
constexpr std::string_view kFlushBody =
    "const fn = window.__wispFlush; if (typeof fn !== 'function') return 'absent'; "
    "const r = await fn(); return r === false ? 'refused' : 'saved';";

// The title is picked and copied here, so a plan keeps the language in which it was made.
WindowPlan plan(std::string label, std::string page, const BiText& title, double w, double h, double mw, double mh,
                bool takes_files = false) {
    return {std::move(label), std::move(page), std::string(title.pick()), w, h, mw, mh, takes_files};
}

// Suspends the coroutine without blocking its thread.
asio::awaitable<void> pause_for(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// One main-thread step: bring an existing window back.
std::expected<void, std::string> bring_back(WindowHost& w, const std::string& label) {
    // A failure here is only logged, since showing and focusing may still succeed; a failed show
    // ends the step before the focus.
    if (auto u = w.unminimize(label); !u) menu_log()->warn("{}: {}", label, u.error());
    if (auto s = w.show(label); !s) return s;
    return w.focus(label);
}

// Sets the one outcome worth retrying apart from success; lasting failures travel as the error of
// the surrounding expected.
enum class Attempt { done, conflict };

}  // namespace

WindowPlan tool_window_plan(MenuAction action) {
    switch (action) {
        case MenuAction::Settings: return plan("settings", "settings.html", kSettingsTitle, 720, 560, 600, 480);
        // Its page collects the files to work on from drops as well.
        case MenuAction::PdfTools: return plan("pdftools", "pdftools.html", kPdfTitle, 560, 600, 460, 460, true);
        // Notes share the label "reminders" with the reminders page, so the two never have
        // separate windows. The #note fragment matters only when the window is built; an open one
        // is switched by script in open_tool_window.
        case MenuAction::Notes: return plan("reminders", "reminders.html#note", kRemindersTitle, 520, 560, 420, 420);
        default: return plan("reminders", "reminders.html", kRemindersTitle, 520, 560, 420, 420);
    }
}

WindowPlan welcome_window_plan() { return plan("welcome", "welcome.html", kWelcomeTitle, 560, 680, 440, 480); }

asio::awaitable<std::expected<void, std::string>> open_or_focus_window(std::shared_ptr<DesktopApp> app,
                                                                       WindowPlan plan) {
    using Outcome = std::expected<Attempt, std::string>;
    for (int retries = 0;; ++retries) {
        // Looking for the window and building it happen in one step, so a second request finds the
        // first one's window. Each retry looks again. App and plan are captured by value because
        // the step runs outside this coroutine's own flow.
        auto attempt = [app, plan, retries]() -> Outcome {
            WindowHost* w = app->windows;
            if (!w) return std::unexpected(std::string("nessun display"));
            if (w->exists(plan.label)) {
                if (auto b = bring_back(*w, plan.label); !b) return std::unexpected(b.error());
                return Attempt::done;
            }
            if (auto built = w->build(plan); !built) {
                // The label can still be taken although exists() just said no, while an old window
                // is closing. Only this error is retried; once the retries are used up its text is
                // returned like any other.
                if (built.error().label_conflict && retries < kLabelRetries) return Attempt::conflict;
                return std::unexpected(built.error().text);
            }
            // Attached before the window is shown, so the user cannot close it ahead of the
            // handler. A window that is merely brought back keeps the handler it has.
            if (plan.label == "settings") attach_settings_flush(app, plan.label);
            if (auto s = w->show(plan.label); !s) return std::unexpected(s.error());
            if (auto f = w->focus(plan.label); !f) return std::unexpected(f.error());
            return Attempt::done;
        };
        const Outcome outcome = co_await app->ui.call(std::move(attempt));
        if (!outcome) co_return std::unexpected(outcome.error());
        if (*outcome == Attempt::done) co_return std::expected<void, std::string>{};
        co_await pause_for(kLabelRetryPause);
    }
}

asio::awaitable<std::expected<void, std::string>> open_welcome_window(std::shared_ptr<DesktopApp> app) {
    co_return co_await open_or_focus_window(std::move(app), welcome_window_plan());
}

asio::awaitable<std::expected<void, std::string>> open_reminders_window(std::shared_ptr<DesktopApp> app) {
    co_return co_await open_or_focus_window(std::move(app), tool_window_plan(MenuAction::Reminders));
}

asio::awaitable<void> open_tool_window(std::shared_ptr<DesktopApp> app, MenuAction action) {
    std::expected<void, std::string> done;
    auto reminders_open = [app] { return app->windows && app->windows->exists("reminders"); };
    // An open reminders window would only be focused by the Notes plan, its fragment unused, so it
    // is brought forward and then told by script to show the notes.
    if (action == MenuAction::Notes && co_await app->ui.call(std::move(reminders_open))) {
        done = co_await open_reminders_window(app);
        if (done) {
            auto show_notes = [app]() -> std::expected<void, std::string> {
                if (!app->windows) return std::unexpected(std::string("nessun display"));
                // With no callback, only a failure to start the script is reported here; what the
                // page answers is not looked at.
                return app->windows->run_script("reminders", std::string("return ") + std::string(kNotesHook) + ";",
                                                nullptr);
            };
            done = co_await app->ui.call(std::move(show_notes));
        }
    } else {
        done = co_await open_or_focus_window(app, tool_window_plan(action));
    }
    if (done) co_return;
    // The log gets the precise error, the user only a general sentence in the current language.
    menu_log()->error("finestra {}: {}", menu_action_name(action), done.error());
    app->pet.sound(pet::PetSound::error);
    app->pet.say(std::string(kCannotOpen.pick()), pet::BubbleMood::error, 5000);
}

namespace {

// The flush of one settings window, from its first close request to its end.
struct SettingsFlush {
    // Never set back, so each window has just one held close; after a refused save the next close
    // finds it true and passes.
    std::atomic<bool> started{false};
    // Carries the page's answer: 1 saved (or nothing to save), 0 refused.
    asio::experimental::concurrent_channel<void(asio::error_code, int)> answer;
    // Room for one answer lets the script's callback send before the closing task has begun to
    // receive.
    explicit SettingsFlush(const asio::any_io_executor& ex) : answer(ex, 1) {}
};

asio::awaitable<void> close_settings_later(std::shared_ptr<DesktopApp> app, std::shared_ptr<SettingsFlush> flush,
                                           std::string label) {
    using namespace asio::experimental::awaitable_operators;
    // Read once, so the limit waited for and the one logged are the same.
    const auto waited = app->settings_save_limit;
    asio::steady_timer limit(co_await asio::this_coro::executor, waited);
    // Whichever finishes first cancels the other: index 0 is the page's answer, index 1 the timer.
    // as_tuple hands errors over as values, so they end the wait instead of throwing.
    auto first = co_await (flush->answer.async_receive(asio::experimental::as_tuple(asio::use_awaitable)) ||
                           limit.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    if (first.index() == 0) {
        const auto [ec, saved] = std::get<0>(first);
        // Only a clear refusal keeps the window open. A page without a flush function answers
        // 'absent', which arrives as 1 and closes; a channel error or a timeout closes too.
        if (!ec && saved == 0) {
            menu_log()->info("impostazioni: salvataggio non riuscito, la finestra resta aperta");
            co_return;
        }
    } else {
        menu_log()->warn("impostazioni: la pagina non ha risposto entro {} ms, chiudo senza salvare",
                         waited.count());
    }
    // This request meets the same close handler again, which lets it through because `started` is
    // already true.
    auto close_it = [app, label]() -> std::expected<void, std::string> {
        if (!app->windows) return std::unexpected(std::string("nessun display"));
        return app->windows->request_close(label);
    };
    const auto closed = co_await app->ui.call(std::move(close_it));
    if (!closed) menu_log()->warn("chiusura delle impostazioni: {}", closed.error());
}

}  // namespace

void attach_settings_flush(const std::shared_ptr<DesktopApp>& app, const std::string& label) {
    auto flush = std::make_shared<SettingsFlush>(app->runtime.executor());
    // Weak, because the window host stores the handler and a strong pointer there would keep the
    // app alive.
    std::weak_ptr<DesktopApp> weak = app;
    (void)app->windows->set_close_handler(label, [weak, flush, label]() {
        // A close while the flush runs, or the one the flush asks for, goes through.
        if (flush->started.exchange(true)) return CloseDecision::allow;
        const auto self = weak.lock();
        if (!self || !self->windows) return CloseDecision::allow;
        const auto dispatched = self->windows->run_script(label, std::string(kFlushBody), [flush](ScriptOutcome r) {
            // Both 'saved' and 'absent' count as saved; a script error or an answer that is no
            // string counts as refused, so edits are not dropped silently.
            const bool saved = r && r->is_string() && r->get<std::string>() != "refused";
            flush->answer.try_send(asio::error_code{}, saved ? 1 : 0);
        });
        if (!dispatched) {
            menu_log()->warn("impostazioni, salvataggio alla chiusura: {}", dispatched.error());
            // No callback will come from a script that never started, so the answer is given here
            // and the close does not wait out the limit.
            flush->answer.try_send(asio::error_code{}, 1);
        }
        // The handler must decide at once, so the waiting moves to a task while this close is
        // prevented.
        self->runtime.spawn(close_settings_later(self, flush, label));
        return CloseDecision::prevent;
    });
}

asio::awaitable<void> apply_ui_language(std::shared_ptr<DesktopApp> app, UiLanguage language) {
    // An explicit choice wins; every other setting follows the system's language tag.
    const Language resolved = language == UiLanguage::it   ? Language::it
                              : language == UiLanguage::en ? Language::en
                                                           : detect_ui_language(app->system_language_tag());
    // Must come before the refreshes below, which all pick their texts from the current language.
    set_ui_language(resolved);
    const auto commands = log::get("norvik_lib::commands");
    commands->info("lingua dell'interfaccia: {}", language_tag(resolved));
    // relabel_tray passes over the focus and undo items because their texts are live, hence the
    // two further calls. The undo refresh is only spawned and may finish after this function.
    co_await relabel_tray(*app);
    co_await refresh_focus_item(*app);
    refresh_undo_item(*app);
    struct Title {
        std::string_view label;
        BiText title;
    };
    static constexpr std::array<Title, 4> kTitles{{{"settings", kSettingsTitle},
                                                   {"reminders", kRemindersTitle},
                                                   {"pdftools", kPdfTitle},
                                                   {"welcome", kWelcomeTitle}}};
    const std::string tag(language_tag(resolved));
    auto retitle_and_tell = [app, tag] {
        WindowHost* w = app->windows;
        if (!w) return;
        for (const auto& t : kTitles) {
            // Windows that are not open need nothing: they pick their title when they are built.
            if (!w->exists(t.label)) continue;
            if (auto done = w->set_title(t.label, std::string(t.title.pick())); !done) {
                menu_log()->warn("titolo di {}: {}", t.label, done.error());
            }
        }
        // Sent even when none of the four windows is open, and after failed retitling too.
        if (auto sent = w->emit("wisp://language", tag); !sent) {
            log::get("norvik_lib::commands")->warn("evento della lingua: {}", sent.error());
        }
    };
    co_await app->ui.call(std::move(retitle_and_tell));
}

}  // namespace norvik::desktop
