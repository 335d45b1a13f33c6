// The engine thread's loop: it sleeps on its inbox until the earliest of its
// deadlines, handles messages, runs the periodic watches and, when the
// current activity has run out, the behaviour step.
#include <algorithm>

#include "core/log.h"
#include "pet/engine/engine.h"
#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// A paused pet is due at once, so it acts on the first pass in which behaviour_decision no longer
// finds it busy. A sleeping pet is never due; messages or watches have to change its mode.
bool step_due(Engine& e, Instant now) {
    switch (e.mode) {
        case Mode::holding:
        case Mode::trick:
        case Mode::sulking: return now >= e.next_step_at;
        case Mode::asleep: return false;
        case Mode::petted: return now - e.petted_since >= 60s;
        case Mode::paused: return true;
    }
    return false;
}

// Only deadlines that matter in the current mode and place count: an expired step time in a paused
// or sleeping pet would otherwise make the loop spin without waiting. Paused adds none, so its end
// is noticed at the next message or watch.
Instant deadline_of(Engine& e) {
    Instant d = std::min({e.next_fullscreen_check, e.next_night_check, e.next_save});
    if (e.mode == Mode::holding || e.mode == Mode::trick || e.mode == Mode::sulking) d = std::min(d, e.next_step_at);
    if (e.mode == Mode::petted) d = std::min(d, e.petted_since + 60s);
    const Place place = current_place(e.app.state);
    if (place.tag == Place::Tag::on_window || place.tag == Place::Tag::behind_window) {
        d = std::min(d, e.next_window_check);
    }
    if (gaze_allowed(e)) d = std::min(d, e.gaze.next_check);
    else clear_gaze(e);
    return d;
}

// Each message leaves the queue before it is dispatched, so one postponed during the handling is
// drained here too.
void drain_postponed(Engine& e) {
    while (!e.postponed.empty()) {
        EngineMsg m = std::move(e.postponed.front());
        e.postponed.pop_front();
        dispatch(e, std::move(m));
    }
}

void periodic_part(Engine& e) {
    update_vitals(e);
    run_due_watches(e, false);
    if (current_place(e.app.state).tag != Place::Tag::ground) {
        if (auto m = place_watch(e)) dispatch(e, std::move(*m));
    }
}

void behaviour_decision(Engine& e) {
    const std::uint64_t token = e.app.state.with([](PetState& s) { return s.anim_token; });
    // The foreign token is adopted and the pet holds for 6 s; without adopting it, every pass
    // would postpone the next step again.
    if (token != e.anim_token) {
        // Another part of the program ordered an animation: let it play.
        e.paused_walk.reset();
        e.anim_token = token;
        e.mode = Mode::holding;
        e.next_step_at = e.now() + 6s;
        return;
    }
    // Nothing new starts under the pet's menu either.
    if (pet_busy(e.app) || !pet_visible(e.app.state) || pet_menu_open(e.app.state)) {
        // Sleep survives the interruption; any other mode is replaced by paused.
        if (e.mode != Mode::asleep) e.mode = Mode::paused;
        return;
    }
    if (!step_due(e, e.now())) return;
    if (auto m = pet_behaviour_step(e)) dispatch(e, std::move(*m));
}

// The remembered walk, gaze point and window rectangle belong to the old size, so they are
// dropped, and the pet is settled on the ground before the new size is applied.
void size_changed(Engine& e) {
    const double scale = size_scale(e.settings().size);
    e.paused_walk.reset();
    clear_gaze(e);
    e.gaze.cached_rect.reset();
    settle_on_ground(e, "dimensione cambiata");
    if (!apply_pet_size(e.app, scale)) {
        log::get("norvik_lib::pet_state::engine::lively")->warn("zirla: dimensione {} non applicata", scale);
    }
    // Makes the step due now; the behaviour decision that follows in the same pass can then act on
    // it.
    if (e.mode == Mode::holding || e.mode == Mode::trick) e.next_step_at = e.now();
}

}  // namespace

std::uint64_t user_idle_secs(Engine& e) {
    // Reused only within the pass that read it and while the clock has not
    // moved on: a move run inside the behaviour step takes seconds.
    const Instant now = e.now();
    if (!e.idle_reading || now - e.idle_reading->at >= kWatchSlack) {
        e.idle_reading = Engine::IdleReading{platform::idle_secs_or_zero(e.app.desktop), now};
    }
    return e.idle_reading->secs;
}

bool pet_busy(PetApp& app) {
    if (pet_reading(app.state)) return true;
    for (auto l : {label::preview, label::chat, label::ask}) {
        if (app.windows.exists(l)) return true;
    }
    return app.focus_work_running && app.focus_work_running();
}

// Checks the clip first, so an unclipped pet costs no geometry query. Without a geometry the clip
// stays as it is.
void clear_pet_clip(PetApp& app) {
    if (app.state.with([](PetState& s) { return s.clip.empty(); })) return;
    const auto g = pet_geometry(app);
    if (!g) return;
    set_pet_clip(app, g->pet.rect(), 0.0, 0.0, g->pet.scale);
}

void dispatch(Engine& e, EngineMsg msg) {
    switch (msg.kind) {
        case EngineMsg::Kind::input: handle_input(e, msg.input, msg.data); break;
        // Needs no work of its own: its arrival ends the wait, and the watches and the behaviour
        // decision then run in the same pass.
        case EngineMsg::Kind::refresh: break;
        case EngineMsg::Kind::dnd_changed: {
            e.paused_walk.reset();
            if (e.mode == Mode::petted) break;
            // A sleeping pet is roused only when do-not-disturb is on after the change.
            if (e.mode == Mode::asleep && !pet_dnd(e.app.state)) break;
            e.mode = Mode::holding;
            e.next_step_at = e.now();
            break;
        }
        case EngineMsg::Kind::come_out: {
            e.paused_walk.reset();
            if (current_place(e.app.state).tag == Place::Tag::ground) break;
            // Leaving can be cut short by another message, which is handed back here and must be
            // dispatched or it would be lost.
            if (auto m = step_result(leave_place(e, "uscita richiesta", true))) dispatch(e, std::move(*m));
            break;
        }
        case EngineMsg::Kind::size_changed: size_changed(e); break;
    }
}

// Each pass takes one message, postponed ones before the inbox, or wakes at the deadline, then
// runs the watches and last the behaviour decision. The decision therefore sees the state that the
// messages and watches left behind.
void pet_engine_loop(Engine& e) {
    e.idle_reading.reset();
    for (;;) {
        const Instant deadline = deadline_of(e);
        std::optional<EngineMsg> msg;
        if (!e.postponed.empty()) {
            msg = std::move(e.postponed.front());
            e.postponed.pop_front();
        } else {
            auto got = e.inbox.wait_until(deadline);
            if (got.status == Inbox::Status::closed) return;
            msg = std::move(got.msg);
        }
        // The reading made for the deadline may predate a long wait, so the pass starts with a
        // fresh one.
        e.idle_reading.reset();
        if (msg) {
            dispatch(e, std::move(*msg));
            drain_postponed(e);
        }
        // Handling a message can take a while, and the inbox may have closed meanwhile; no new
        // activity is started then.
        if (e.inbox.closed()) return;
        periodic_part(e);
        behaviour_decision(e);
        drain_postponed(e);
    }
}

void prepare_engine(Engine& e) {
    // Adopting the current token keeps the first decision from treating an animation already set
    // as a foreign order.
    e.anim_token = e.app.state.with([](PetState& s) { return s.anim_token; });
    const Instant now = e.now();
    e.next_step_at = now + 3s;
    e.vitals_updated_at = now;
    e.next_fullscreen_check = now + 2s;
    e.next_night_check = now + 5s;
    e.next_save = now + 300s;
    // Timers set to now are already due, while the first step waits 3 s.
    e.next_window_check = now;
    e.next_visibility_check = now;
    e.stay_until = now;
    e.next_peek = now;
    e.gaze.next_check = now;
    e.gaze.last_turn = now;
    const PetConfig cfg = e.settings();
    if (!parse_day_time(cfg.night_start) || !parse_day_time(cfg.night_end)) {
        engine_log()->warn("fascia notturna non valida ({} - {}): nessun sonno notturno", cfg.night_start, cfg.night_end);
    }
}

// The record lives on this thread's stack and refers to the app, inbox and random source, which
// must outlive the loop.
void run_pet_engine(PetApp& app, Inbox& inbox, RandomSource& random) {
    Engine e(app, inbox, random);
    prepare_engine(e);
    pet_engine_loop(e);
}

}  // namespace norvik::pet
