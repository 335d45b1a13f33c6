// The small operations through which the rest of the program makes the pet
// react: timed animations, messages under the notify rule, errors, the end
// of a reading, outfits, Do not disturb, hiding and showing, the preview's
// close and the chat bar's opening.
#include "pet/loggers.h"
#include "pet/operations.h"

#include "pet/state_file.h"

namespace norvik::pet {
namespace {

std::chrono::milliseconds millis(std::uint64_t ms) {
    // Far beyond any real wait, and safe to add to a time point.
    return std::chrono::milliseconds(std::min<std::uint64_t>(ms, 1ULL << 40));
}

// The token identifies one particular order. If a second animation starts 2 s into a 4 s one, the
// first task finds a different token and leaves it alone. The task keeps a reference to `app`,
// which must outlive it.
void revert_anim_task(PetApp& app, std::uint64_t ms, std::uint64_t token) {
    later(app, millis(ms), [&app, token] {
        const bool still_ours =
            app.state.with([&](PetState& s) { return s.anim_token == token && !s.reading; });
        if (still_ours) set_pet_anim(app, PetAnim::idle, FacingOrder::keep, std::nullopt);
    });
}

}  // namespace

void later(PetApp& app, Duration wait, std::function<void()> fn) {
    // Without an executor the effect is dropped and the caller isn't told, so an animation from
    // pet_play_for would then not be reverted by its task.
    if (!app.tasks) {
        pet_state_log()->debug("effetto ritardato della zirla perso: nessun esecutore");
        return;
    }
    app.tasks->after(wait, std::move(fn));
}

void pet_play_for(PetApp& app, PetAnim anim, std::uint64_t ms) {
    const std::uint64_t token = set_pet_anim(app, anim, FacingOrder::keep, std::nullopt);
    revert_anim_task(app, ms, token);
}

void pet_notify(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                std::optional<float> progress) {
    if (mood == BubbleMood::error) {
        // Error messages are never dropped.
        pet_sound(app, PetSound::error);
    } else {
        // Returning before the sound keeps a suppressed success silent as well as unseen. Errors
        // take the other branch and don't reach this test.
        if (pet_dnd(app.state) && !app.windows.exists(label::chat)) return;
        if (mood == BubbleMood::success) pet_sound(app, PetSound::done);
    }
    pet_say(app, std::move(text), mood, ttl_ms, progress);
}

void pet_error(PetApp& app, std::string text) {
    pet_play_for(app, PetAnim::confused, 4000);
    pet_sound(app, PetSound::error);
    pet_say(app, std::move(text), BubbleMood::error, 6000, std::nullopt);
}

void pet_error_str(PetApp& app, std::string_view text) { pet_error(app, std::string(text)); }

void finish_reading(PetApp& app) {
    // The flag goes first, so that an engine woken by the refresh below already sees the reading
    // as over.
    app.state.with([](PetState& s) { s.reading = false; });
    if (app.neighbours.set_stop_reading_item) app.neighbours.set_stop_reading_item(false);
    send_to_engine(app, EngineMsg::refresh());
}

bool pet_interruptible(PetApp& app) {
    // The four fields are read under one lock; the window query and the focus callback run after
    // it is released.
    const bool quiet = app.state.with([](PetState& s) {
        return s.dnd || s.hidden_for_fullscreen || s.reading || s.anim == PetAnim::sleep;
    });
    if (quiet) return false;
    if (app.windows.exists(label::preview)) return false;
    // An unset callback counts as no focus work running.
    return !(app.focus_work_running && app.focus_work_running());
}

bool pet_free_for_notice(PetApp& app) {
    // A visibility query that fails counts as hidden, so the notice is held back.
    if (!app.windows.exists(label::wisp) || !app.windows.visible(label::wisp).value_or(false)) return false;
    if (!pet_interruptible(app)) return false;
    return !app.windows.exists(label::chat) && !app.windows.exists(label::ask);
}

void set_pet_outfit(PetApp& app, std::optional<Category> outfit) {
    // The state is changed before the page is told, and a failed event is only logged: the outfit
    // stays stored. No outfit goes out as JSON null.
    app.state.with([&](PetState& s) { s.outfit = outfit; });
    const nlohmann::json key = outfit ? nlohmann::json(category_key(*outfit)) : nlohmann::json(nullptr);
    if (auto sent = app.windows.emit("wisp://outfit", {{"outfit", key}}); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://outfit", sent.error());
    }
}

void set_pet_dnd(PetApp& app, bool on) {
    // The new value must be in the state before it is saved and before the engine is told to look
    // at it.
    app.state.with([&](PetState& s) { s.dnd = on; });
    save_pet_state(app);
    send_to_engine(app, EngineMsg::dnd_changed());
}

void toggle_pet_visible(PetApp& app) {
    if (!app.windows.exists(label::wisp)) return;
    const auto shown = app.windows.visible(label::wisp);
    // A failed visibility query counts as hidden here, so the toggle then shows the pet.
    if (shown.value_or(false)) {
        // Hidden by the user: the end of a full-screen program must not
        // bring it back.
        app.state.with([](PetState& s) { s.hidden_for_fullscreen = false; });
        set_pet_visible(app, false);
        // Raising the token makes hides planned earlier stale, while this call holds the current
        // value and so can hide the bubble at once, unless something newer takes the token in
        // between.
        const std::uint64_t token = app.state.with([](PetState& s) { return ++s.bubble_token; });
        hide_bubble_if_current(app, token);
    } else {
        set_pet_visible(app, true);
    }
    send_to_engine(app, EngineMsg::refresh());
}

void close_preview_window(PetApp& app) {
    if (app.windows.exists(label::preview)) {
        if (auto r = app.windows.close(label::preview); !r) pet_state_log()->warn("chiusura anteprima: {}", r.error());
    }
    // Sent even when no preview was open or closing it failed, so the engine decides again in each
    // case.
    send_to_engine(app, EngineMsg::refresh());
}

std::uint64_t current_preview_token(PetApp& app) {
    return app.state.with([](PetState& s) { return s.preview_token; });
}

void preview_autoclose_task(PetApp& app, std::uint64_t ms, std::uint64_t preview_token) {
    later(app, millis(ms), [&app, preview_token] {
        // The token is compared when the delay ends, so a timer started for an older batch leaves
        // a newer preview open.
        if (current_preview_token(app) == preview_token) close_preview_window(app);
    });
}

PetAnim current_pet_anim(PetApp& app) { return current_pet_anim(app.state); }

void open_chat_bar_soon(PetApp& app) {
    // The zero delay moves the work off the caller. The callback is looked up inside the task, so
    // one filled in before the task runs is still used.
    later(app, Duration::zero(), [&app] {
        if (!app.neighbours.open_chat_bar) {
            pet_state_log()->warn("apertura della chat: {}", "la chat non c'è ancora in questa versione");
            return;
        }
        if (auto opened = app.neighbours.open_chat_bar(); !opened) {
            pet_state_log()->warn("apertura della chat: {}", opened.error());
        }
    });
}

}  // namespace norvik::pet
