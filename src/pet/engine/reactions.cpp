// What the wisp does with the user's gestures on it: it wakes, comes out of
// a hiding place, looks up, enjoys being stroked, sulks when teased, hands a
// drag to the drag handling and lets the page end a trick early.
#include "pet/brain/brain.h"
#include "pet/engine/engine.h"
#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

constexpr std::array<BiText, 4> kTeasedLines{{
    {"Ehi. Basta così.", "Hey. That's enough."},
    {"Mh. Non sono un pulsante.", "Hm. I'm not a button."},
    {"Va bene, ho capito. Ora lasciami stare un attimo.", "All right, I get it. Now leave me be for a moment."},
    {"Così non si fa.", "That's not how it's done."},
}};

void add_mood(Engine& e, double delta) {
    e.app.state.with([&](PetState& s) {
        s.mood += delta;
        clamp_vitals(s);
    });
}

}  // namespace

// An anim_done report returns before last_interaction is touched, so the end of an animation never
// passes for a touch by the user. Drags are handled ahead of the pet_busy check and so go through
// while the pet is busy; the remaining kinds are dropped then.
void handle_input(Engine& e, PetInputKind kind, const std::optional<std::string>& data) {
    const Instant now = e.now();
    if (kind == PetInputKind::anim_done) {
        if (e.mode != Mode::trick || !data) return;
        const auto named = parse_anim(*data);
        // The name and the token must both match, so a late report about an earlier animation
        // can't cut the present trick short.
        if (named && *named == e.trick_anim && anim_token_is(e.app.state, e.anim_token)) e.next_step_at = now;
        return;
    }
    e.last_interaction = now;
    // Any gesture, even a bare drag_end, drops the paused walk and renews the time that
    // night_check reads.
    e.paused_walk.reset();
    if (kind == PetInputKind::drag_end) return;
    if (kind == PetInputKind::drag_start) {
        if (!e.app.windows.exists(label::wisp)) return;
        if (auto m = drag_pet(e)) dispatch(e, std::move(*m));
        return;
    }
    if (pet_busy(e.app)) return;
    const bool touch = kind == PetInputKind::click || kind == PetInputKind::double_click ||
                       kind == PetInputKind::petting_start || kind == PetInputKind::tease;
    // A touch on a hidden pet is used up by bringing it out: no mood change and no animation from
    // the switch below follows.
    if (touch && current_place(e.app.state).hidden()) {
        if (auto m = step_result(leave_place(e, "toccata", true))) dispatch(e, std::move(*m));
        return;
    }
    const bool was_asleep = e.mode == Mode::asleep;
    if (was_asleep) {
        engine_log()->info("zirla: svegliata da {}", input_log_name(kind));
        e.mode = Mode::holding;
        // With the step due now, a gesture that starts no animation of its own doesn't leave the
        // woken pet waiting on its old sleeping schedule.
        e.next_step_at = now;
    }
    switch (kind) {
        case PetInputKind::pointer_down:
            if (was_asleep) hold_anim(e, PetAnim::idle, 3000);
            else if (e.mode == Mode::holding || e.mode == Mode::trick) e.next_step_at = std::min(e.next_step_at, now + 2s);
            break;
        case PetInputKind::click:
            add_mood(e, 1.0);
            if (was_asleep) {
                e.last_activity = PetAnim::stretch;
                play_once(e, PetAnim::stretch);
            } else if (e.mode == Mode::holding && anim_token_is(e.app.state, e.anim_token)) {
                const PetAnim a = current_pet_anim(e.app.state);
                if (a == PetAnim::idle || a == PetAnim::sit) play_once(e, PetAnim::look);
            }
            break;
        case PetInputKind::double_click:
            if (was_asleep) hold_anim(e, PetAnim::idle, 3000);
            break;
        case PetInputKind::petting_start:
            e.mode = Mode::petted;
            e.petted_since = now;
            // This must come before the animation changes, because update_vitals charges the
            // elapsed time at the rate of the animation still in the state.
            update_vitals(e);
            e.anim_token = set_pet_anim(e.app, PetAnim::petted, FacingOrder::keep, std::nullopt);
            e.app.voice.sound(PetSound::petted);
            break;
        case PetInputKind::petting_end:
            // A petting_end without a petting under way, for example after a tease has changed the
            // mode, earns nothing.
            if (e.mode == Mode::petted) {
                const double s = seconds_between(e.petted_since, now);
                // Stroking for 4 s adds 2 + 6 = 8; from about 13.3 s on the gain stays at 22,
                // before add_mood clamps the result.
                add_mood(e, 2.0 + std::min(1.5 * s, 20.0));
                e.last_activity = PetAnim::sit;
                hold_anim(e, PetAnim::sit, static_cast<std::uint64_t>(e.draw.integer(8000, 20000)));
            }
            break;
        case PetInputKind::tease:
            engine_log()->info("zirla: dispetto, tiene il broncio");
            add_mood(e, -15.0);
            sulk(e, kTeasedLines);
            break;
        default: break;
    }
}

}  // namespace norvik::pet
