/*
 * Connects the desktop, the pet, the settings and the chat by filling their callback tables, so
 * that they reach one another through functions instead of direct references. The callbacks look
 * up their target in ManagedStates when they are called, not when they are wired, so a part may be
 * registered later or be missing; then the call does nothing, answers a default or returns an
 * error text. They keep a plain pointer to ManagedStates, which therefore has to outlive them.
 * Longer work is spawned as a task or returned as an awaitable.
 */
#include "app/desktop/desktop_neighbours.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/companions/ask_window.h"
#include "chat/chat_commands.h"
#include "companions/ask/ask_question.h"
#include "companions/ask/ask_state.h"
#include "core/language.h"
#include "core/log.h"
#include "desktop/desktop_app.h"
#include "desktop/menu/menu_handler.h"
#include "desktop/menu/tool_windows.h"
#include "desktop/menu/tray_menu.h"
#include "desktop/pet_moment.h"
#include "desktop/shortcut/chat_shortcut.h"
#include "desktop/shortcut/shortcut_text.h"
#include "organizer/preview_commands.h"
#include "organizer/undo/undo.h"
#include "pet/operations.h"
#include "platform/global_shortcut.h"
#include "platform/ui_language.h"
#include "settings/neighbours.h"

namespace norvik::app {
namespace {

auto pet_log() { return log::get("norvik_lib::pet_state"); }

std::shared_ptr<pet::PetApp> pet_of(ManagedStates& states) { return states.find<pet::PetApp>(); }
std::shared_ptr<desktop::DesktopApp> desktop_of(ManagedStates& states) { return states.find<desktop::DesktopApp>(); }

// Takes the shared pointer by value, so the chat stays alive while the coroutine is suspended.
// Nobody waits for the result, so a failure ends in the log.
asio::awaitable<void> open_chat_task(std::shared_ptr<chat::ChatApp> chat) {
    if (auto opened = co_await chat::open_chat_bar(chat); !opened) {
        pet_log()->warn("apertura della chat: {}", opened.error());
    }
}

// One look at the pet for the question whether it may be interrupted.
desktop::PetMoment pet_moment(pet::PetApp& pet) {
    // The five flags are copied within a single `with` call, so they describe the same state. The
    // window and focus checks below run after it, outside the callback.
    desktop::PetMoment m = pet.state.with([](pet::PetState& s) {
        desktop::PetMoment seen;
        seen.visible = s.visible;
        seen.dnd = s.dnd;
        seen.hidden_for_fullscreen = s.hidden_for_fullscreen;
        seen.reading = s.reading;
        seen.anim = s.anim;
        return seen;
    });
    // The callback may be unset; then no focus work counts as running.
    m.focus_work = pet.focus_work_running && pet.focus_work_running();
    m.chat_open = pet.windows.exists(pet::label::chat);
    m.ask_open = pet.windows.exists(pet::label::ask);
    m.preview_open = pet.windows.exists(pet::label::preview);
    return m;
}

// The text and the actions are taken by value because the coroutine may outlive the caller's own
// strings; `states` is a bare pointer and has to stay valid until the answer comes.
asio::awaitable<desktop::AskOutcome> ask(ManagedStates* states, std::string text, std::vector<desktop::AskAction> actions) {
    // Two steps for the same reason as in ask_if_current below.
    auto asking = ask_in_window(*states, std::move(text), std::move(actions));
    co_return co_await std::move(asking);
}

asio::awaitable<desktop::AskOutcome> ask_if_current(ManagedStates* states, std::string text,
                                                    std::vector<desktop::AskAction> actions,
                                                    std::function<bool()> still_current) {
    // Named before awaiting: GCC 12 destroys temporaries of a co_await expression twice.
    auto buttons = ask_buttons(std::move(actions));
    auto asking = companions::ask_question_if_current(*states, std::move(text), std::move(buttons), std::move(still_current));
    co_return co_await std::move(asking);
}

// Ends the open question without an answer when it has one of `ids`.
void withdraw_if_has_action(ManagedStates& states, const std::vector<std::string>& ids) {
    const auto ask_state = states.find<companions::AskState>();
    if (!ask_state) return;
    // The check and the drop share one `with` call, so the question that was examined is the one
    // that gets withdrawn.
    ask_state->with([&ids](companions::AskState::Open& o) {
        if (!o.pending) return;
        // One shared id is enough: a question offering "a" and "b" is withdrawn for the ids "b"
        // and "c".
        const bool ours = std::any_of(o.pending->actions.begin(), o.pending->actions.end(), [&](const auto& a) {
            return std::find(ids.begin(), ids.end(), a.id) != ids.end();
        });
        if (!ours) return;
        // The exchange empties the slot before drop runs, so a second withdrawal finds no waiter
        // and the same one isn't dropped twice.
        if (auto waiter = std::exchange(o.waiter, nullptr)) waiter->drop();
    });
}

asio::awaitable<std::expected<void, std::string>> open_chat_bar(ManagedStates* states) {
    const auto chat = states->find<chat::ChatApp>();
    if (!chat) co_return std::unexpected(std::string("la chat non c'è in questa esecuzione"));
    // The local shared pointer keeps the chat alive until the opening has finished.
    co_return co_await chat::open_chat_bar(chat);
}

// Closing doesn't suspend; this is a coroutine only so that it has the same awaitable form as the
// opening.
asio::awaitable<std::expected<void, std::string>> close_chat_bar(ManagedStates* states) {
    const auto chat = states->find<chat::ChatApp>();
    if (!chat) co_return std::unexpected(std::string("la chat non c'è in questa esecuzione"));
    co_return chat::close_chat_bar(*chat);
}

asio::awaitable<void> undo_from_menu(ManagedStates* states) {
    // Held for the whole flow: the tidy-up context lives in the state.
    const auto state = states->find<AppState>();
    if (!state) co_return;
    co_await organizer::undo_last_from_menu(state->tidy);
}

pet::BubbleMood bubble_mood(PetMood m) {
    // No default case, so a compiler can warn when a new mood has no counterpart here. The return
    // after the switch serves only values outside the enumeration.
    switch (m) {
        case PetMood::info: return pet::BubbleMood::info;
        case PetMood::progress: return pet::BubbleMood::progress;
        case PetMood::error: return pet::BubbleMood::error;
        case PetMood::success: return pet::BubbleMood::success;
    }
    return pet::BubbleMood::info;
}

pet::PetSound pet_sound_of(PetSoundName s) {
    // Same pattern as bubble_mood, with `done` as the fallback sound.
    switch (s) {
        case PetSoundName::done: return pet::PetSound::done;
        case PetSoundName::error: return pet::PetSound::error;
        case PetSoundName::reminder: return pet::PetSound::reminder;
        case PetSoundName::ask: return pet::PetSound::ask;
        case PetSoundName::petted: return pet::PetSound::petted;
    }
    return pet::PetSound::done;
}

using WelcomeOpener = std::function<asio::awaitable<std::expected<void, std::string>>()>;

// Tries the desktop's window first, then the opener meant for the time before the desktop exists,
// and otherwise answers an error. The opener is taken by value, so it lives in the coroutine for
// as long as it is awaited.
asio::awaitable<std::expected<void, std::string>> open_welcome(ManagedStates* states, WelcomeOpener before_desktop) {
    if (const auto d = desktop_of(*states)) co_return co_await desktop::open_welcome_window(d);
    if (before_desktop) co_return co_await before_desktop();
    co_return std::unexpected(std::string("finestra del benvenuto non disponibile"));
}

void sync_dnd_item(ManagedStates& states) {
    if (const auto d = desktop_of(states)) {
        // The work runs as a task of the desktop, so the caller doesn't wait for the menu to
        // change.
        d->spawn([](std::shared_ptr<desktop::DesktopApp> self) { return desktop::sync_dnd_item(*self); });
    }
}

// The pet's voice and Do not disturb as the settings use them.
void wire_settings_pet(SettingsNeighbours& n, ManagedStates* states) {
    n.pet_dnd = [states] {
        // Asks the state cell rather than PetApp, so the flag can be read even when only the cell
        // is registered. Without a cell the answer is false.
        const auto cell = states->find<pet::PetStateCell>();
        return cell && pet::pet_dnd(*cell);
    };
    // The tray's mark follows at once, whoever changes the flag.
    n.set_pet_dnd = [states](bool on) {
        // With a PetApp the change goes through the pet's own function; with only the cell, the
        // flag is written directly. Either way it is set before the menu item is synced.
        if (const auto pet = pet_of(*states)) pet::set_pet_dnd(*pet, on);
        else if (const auto cell = states->find<pet::PetStateCell>()) cell->with([on](pet::PetState& s) { s.dnd = on; });
        sync_dnd_item(*states);
    };
    n.pet_say = [states](const std::string& text, PetMood mood, std::optional<std::uint32_t> ms) {
        // Without a pet the message is dropped silently, as in the callbacks that follow.
        if (const auto pet = pet_of(*states)) pet::pet_say(*pet, text, bubble_mood(mood), ms);
    };
    n.pet_notify = [states](const std::string& text, PetMood mood, std::optional<std::uint32_t> ms) {
        if (const auto pet = pet_of(*states)) pet::pet_notify(*pet, text, bubble_mood(mood), ms);
    };
    n.pet_error = [states](const std::string& text) {
        if (const auto pet = pet_of(*states)) pet::pet_error(*pet, text);
    };
    n.pet_play_for = [states](PetReaction r, std::uint32_t ms) {
        if (const auto pet = pet_of(*states)) {
            // Any reaction other than happy plays the confused animation.
            pet::pet_play_for(*pet, r == PetReaction::happy ? pet::PetAnim::happy : pet::PetAnim::confused, ms);
        }
    };
    n.pet_sound = [states](PetSoundName s) {
        if (const auto pet = pet_of(*states)) pet::pet_sound(*pet, pet_sound_of(s));
    };
}

}  // namespace

// Fills the desktop's tables for the pet, the questions, the chat and the tidy-up. Capturing the
// `s` pointer instead of shared pointers to the services keeps the desktop from holding them
// alive. Call it before the desktop uses any of these callbacks.
void wire_desktop_services(desktop::DesktopApp& d, ManagedStates& states) {
    ManagedStates* s = &states;
    desktop::PetServices& p = d.pet;
    p.dnd = [s] {
        const auto cell = s->find<pet::PetStateCell>();
        return cell && pet::pet_dnd(*cell);
    };
    p.reading = [s] {
        const auto cell = s->find<pet::PetStateCell>();
        return cell && pet::pet_reading(*cell);
    };
    p.anim_and_reading = [s] {
        const auto cell = s->find<pet::PetStateCell>();
        // With no pet state the answer is a default-made value, so the caller needs no separate
        // test for a missing pet.
        if (!cell) return desktop::PetServices::AnimAndReading{};
        return desktop::PetServices::AnimAndReading{pet::current_pet_anim(*cell),
                                                    static_cast<std::uint8_t>(pet::pet_reading(*cell) ? 1 : 0)};
    };
    p.set_dnd = [s](bool on) {
        if (const auto pet = pet_of(*s)) pet::set_pet_dnd(*pet, on);
    };
    p.toggle_visible = [s] {
        if (const auto pet = pet_of(*s)) pet::toggle_pet_visible(*pet);
    };
    p.spawn_open_chat = [s] { spawn_open_chat(*s); };
    p.notify = [s](std::string text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
        if (const auto pet = pet_of(*s)) pet::pet_notify(*pet, std::move(text), mood, ttl);
    };
    // The names cross over here: `say` ends in pet_notify_str, and it is `tell` below that ends in
    // pet_say. Check the target before swapping one for the other.
    p.say = [s](std::string text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
        if (const auto pet = pet_of(*s)) pet::pet_notify_str(*pet, text, mood, ttl);
    };
    p.tell = [s](std::string text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl) {
        if (const auto pet = pet_of(*s)) pet::pet_say(*pet, std::move(text), mood, ttl, std::nullopt);
    };
    p.sound = [s](pet::PetSound sound) {
        if (const auto pet = pet_of(*s)) pet::pet_sound(*pet, sound);
    };
    p.play_for = [s](pet::PetAnim anim, std::uint64_t ms) {
        if (const auto pet = pet_of(*s)) pet::pet_play_for(*pet, anim, ms);
    };
    p.set_anim = [s](pet::PetAnim anim) {
        // Changes the animation only: `keep` leaves the direction the pet faces as it is.
        if (const auto pet = pet_of(*s)) pet::set_pet_anim(*pet, anim, pet::FacingOrder::keep, std::nullopt);
    };
    p.interruptible = [s] {
        const auto pet = pet_of(*s);
        // A missing pet counts as not interruptible. Otherwise a fresh snapshot is taken at each
        // call, since an earlier one could miss a window opened since.
        return pet && desktop::pet_interruptible(pet_moment(*pet));
    };
    p.refresh = [s] {
        if (const auto pet = pet_of(*s)) pet::send_to_engine(*pet, pet::EngineMsg::refresh());
    };

    // The lambdas for questions and chat aren't coroutines themselves: they call a named one that
    // takes `s` by value. A coroutine lambda would reach its captures through the lambda object,
    // which may be gone when it resumes.
    d.questions.ask = [s](std::string text, std::vector<desktop::AskAction> actions) {
        return ask(s, std::move(text), std::move(actions));
    };
    d.questions.ask_if_current = [s](std::string text, std::vector<desktop::AskAction> actions,
                                     std::function<bool()> still_current) {
        return ask_if_current(s, std::move(text), std::move(actions), std::move(still_current));
    };
    d.questions.withdraw_if_has_action = [s](const std::vector<std::string>& ids) { withdraw_if_has_action(*s, ids); };

    d.chat.open = [s] { return open_chat_bar(s); };
    d.chat.close = [s] { return close_chat_bar(s); };
    d.chat.expect_typing = [s](std::unique_ptr<platform::KeyboardCatch> held) {
        // Moved on, since the keyboard catch has a single owner.
        expect_chat_typing(*s, std::move(held));
    };

    d.tidy.stop_reading = [s] {
        // Without an AppState there is no reading to stop, and the call does nothing.
        if (const auto state = s->find<AppState>()) organizer::stop_reading(state->tidy);
    };
    d.tidy.undo_last_from_menu = [s] { return undo_from_menu(s); };
}

// Gives the pet its way to the menu and the chat. The two menu callbacks are replaced in any case;
// the three chat callbacks are filled only when empty, so one set before this call is kept.
void wire_pet_to_desktop(pet::PetApp& pet, ManagedStates& states) {
    ManagedStates* s = &states;
    pet.neighbours.show_pet_menu = [s](std::function<void()> closed) {
        const auto d = desktop_of(*s);
        if (!d) {
            // With no desktop no menu will open, so `closed` is called at once; otherwise a caller
            // waiting for the menu to close would wait forever.
            if (closed) closed();
            return;
        }
        // `closed` moves into the task, which may start after this callback has returned.
        d->spawn([closed = std::move(closed)](std::shared_ptr<desktop::DesktopApp> self) {
            return desktop::show_pet_menu(*self, closed);
        });
    };
    pet.neighbours.set_stop_reading_item = [s](bool show) { set_stop_reading_item(*s, show); };
    if (!pet.neighbours.expect_chat_typing) {
        pet.neighbours.expect_chat_typing = [s](std::uint32_t asked_at) {
            // No keyboard catch comes from this side, hence the nullptr; the time of the request
            // is passed instead.
            if (const auto chat = s->find<chat::ChatApp>()) chat->windows.expect_typing(nullptr, asked_at);
        };
    }
    if (!pet.neighbours.chat_typing_not_expected) {
        pet.neighbours.chat_typing_not_expected = [s] {
            if (const auto chat = s->find<chat::ChatApp>()) chat->windows.typing_not_coming();
        };
    }
    if (!pet.neighbours.open_chat_bar) {
        // The open runs in a task of its own and logs its own failure.
        pet.neighbours.open_chat_bar = [s]() -> std::expected<void, std::string> {
            spawn_open_chat(*s);
            // Success means only that the request was passed on, not that the bar is open.
            return {};
        };
    }
}

// Gives the settings their access to the pet, the tray, the shortcut and the welcome window. The
// shell's own welcome opener has to be in `n` before this call, because it is taken over below.
void wire_settings_to_desktop(SettingsNeighbours& n, ManagedStates& states) {
    ManagedStates* s = &states;
    wire_settings_pet(n, s);
    n.sync_dnd_item = [s] { sync_dnd_item(*s); };
    // Needs no state: the text is checked with the platform's own shortcut parser, passed in as a
    // function.
    n.parse_shortcut = [](std::string_view keys) { return desktop::parse_shortcut(keys, platform::parse_global_shortcut); };
    // Blocking: the settings run it on the blocking pool and wait for it.
    n.register_chat_shortcut = [s] {
        if (const auto d = desktop_of(*s)) desktop::register_chat_shortcut(*d);
    };
    n.shortcut_error = [s]() -> std::optional<std::string> {
        const auto d = desktop_of(*s);
        // Without a desktop there is no shortcut error to report.
        return d ? desktop::get_shortcut_error(*d) : std::nullopt;
    };
    n.apply_ui_language = [s](UiLanguage setting) {
        // The save's own answer is already in the new language; the tray,
        // the titles and the pages follow in a task.
        set_ui_language(platform::resolve_ui_language(setting));
        if (const auto d = desktop_of(*s)) {
            d->spawn([setting](std::shared_ptr<desktop::DesktopApp> self) {
                return desktop::apply_ui_language(self, setting);
            });
        }
    };
    // The shell's own opener stays for a welcome asked before the desktop exists.
    n.open_welcome_window = [s, shell_welcome = std::move(n.open_welcome_window)] {
        // The previous opener is moved into the capture before the assignment replaces it, so the
        // new callback doesn't call itself. If it was empty, a welcome asked for without a desktop
        // gets the error text of open_welcome.
        return open_welcome(s, shell_welcome);
    };
}

void refresh_undo_item(ManagedStates& states) {
    // Called directly, so it is done when this function returns, unlike the stop-reading item
    // below, which changes in a task.
    if (const auto d = desktop_of(states)) desktop::refresh_undo_item(*d);
}

void set_stop_reading_item(ManagedStates& states, bool show) {
    const auto d = desktop_of(states);
    if (!d) return;
    // `show` is captured by value, because the task may run after this function has returned.
    d->spawn([show](std::shared_ptr<desktop::DesktopApp> self) { return desktop::set_stop_reading_item(*self, show); });
}

void expect_chat_typing(ManagedStates& states, std::unique_ptr<platform::KeyboardCatch> held) {
    // Ownership of `held` goes to the chat's windows. Without a chat nobody takes it, and it is
    // destroyed with the parameter.
    if (const auto chat = states.find<chat::ChatApp>()) chat->windows.expect_typing(std::move(held));
}

// Starts the opening and returns without waiting. It serves both the desktop's and the pet's
// callback, and a missing chat is only a warning in the log.
void spawn_open_chat(ManagedStates& states) {
    const auto chat = states.find<chat::ChatApp>();
    if (!chat) {
        pet_log()->warn("apertura della chat: {}", "la chat non c'è in questa esecuzione");
        return;
    }
    // The task receives its own shared pointer, so the chat can't be destroyed while the opening
    // is under way.
    chat->runtime.spawn(open_chat_task(chat));
}

}  // namespace norvik::app
