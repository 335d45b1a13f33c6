// Walking along a row, strolling on a window top, leaping, waiting for the
// climb, coming down from a window and falling, with the holds, tricks and
// rests that end each move. Every move steps the pet window once a frame.
#include <cmath>

#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// The cap comes before the cast, so an unsigned count above the signed maximum can't turn into a
// negative wait.
Millis ms(std::uint64_t v) { return Millis(static_cast<Millis::rep>(std::min<std::uint64_t>(v, INT64_MAX / 2))); }

// A message during a move: a drag start always ends it, a refresh is
// dropped, others end it or wait for the loop.
std::optional<MoveOutcome> move_message(Engine& e, std::optional<EngineMsg> m, bool queue) {
    // No message means the move goes on, so callers can pass an empty take or a timed-out wait
    // straight in.
    if (!m) return std::nullopt;
    if (m->kind == EngineMsg::Kind::refresh) return std::nullopt;
    // The message travels inside the outcome, so whoever ends the move can still act on it. A drag
    // start takes this way even when `queue` is set.
    if (m->is(PetInputKind::drag_start) || !queue) return MoveOutcome::interrupted(std::move(*m));
    e.postponed.push_back(std::move(*m));
    return std::nullopt;
}

// Takes at most one message during a move.
std::optional<MoveOutcome> take_frame_message(Engine& e, bool queue) {
    return move_message(e, e.inbox.try_take(), queue);
}

// The pet's menu opens at the pointer over the pet: while it is open the pet
// stands, idle, so the menu stays over it. Waited for on the inbox, not
// frame by frame: a menu may stay open for minutes. How long it stood, or
// what ended the walk meanwhile.
struct Stand {
    Duration stood{};
    std::optional<MoveOutcome> ended;
};
// Ordering idle here replaces the engine's token, so walk_along can compare tokens afterwards to
// learn whether somebody else ordered an animation while the pet stood.
Stand stand_while_menu_open(Engine& e, bool queue) {
    const Instant from = e.now();
    set_engine_anim(e, PetAnim::idle, FacingOrder::keep);
    Stand out;
    while (!out.ended && pet_menu_open(e.app.state)) {
        // The wait is cut at 250 ms because the menu flag and keep_watching send nothing to this
        // inbox wait themselves; they are read again on each turn. A timeout brings no message and
        // just loops.
        auto got = e.inbox.wait_until(e.now() + 250ms);
        if (got.status == Inbox::Status::closed || !keep_watching(e)) out.ended = MoveOutcome::done();
        else if (auto stop = move_message(e, std::move(got.msg), queue)) out.ended = std::move(stop);
        else if (!queue && pet_busy(e.app)) out.ended = MoveOutcome::done();
    }
    // The caller shifts its start time by this duration, so it covers the whole stand, from before
    // the idle order.
    out.stood = e.now() - from;
    return out;
}

// Measures how much of the pet sticks out past the left and right of the work area, in unscaled
// units. At scale 2 with work.x 0 and x -60, 60 pixels lie outside and the left clip is 30. The
// floor of 0.1 on the scale prevents a division by zero, and the 64-bit sums keep extreme
// coordinates from overflowing.
PetClip work_edge_clip(std::int32_t x, std::int32_t w, const Rect& work, double k, double max_total) {
    const double s = std::max(k, 0.1);
    const double left = std::min(static_cast<double>(std::min<std::int64_t>(
                                     std::max<std::int64_t>(std::int64_t{work.x} - x, 0), w)) / s,
                                 max_total);
    // The right side gets only what the left has not used of `max_total`, so both clips together
    // stay within it: with a total of 96 and 30 on the left, at most 66 remain.
    const double right = std::min(static_cast<double>(std::min<std::int64_t>(
                                      std::max<std::int64_t>(std::int64_t{x} + w - right_of(work), 0), w)) / s,
                                  std::max(max_total - left, 0.0));
    return {left, right};
}

}  // namespace

// Frame ticks are requested for exactly as long as the pacer lives, so a loop that leaves by any
// return also withdraws the request.
FramePacer::FramePacer(Engine& e) : e_(e), last_(e.now()) { e_.app.windows.frames(true); }
FramePacer::~FramePacer() { e_.app.windows.frames(false); }

void FramePacer::wait_next_frame() {
    const Instant t0 = e_.now();
    // A tick counts only if the wait lasted at least 500 µs. One that returns sooner falls through
    // to the timer below, which keeps the move loop from spinning when ticks are reported back to
    // back.
    if (e_.app.windows.wait_frame(t0 + 50ms) && e_.now() - t0 >= 500us) {
        last_ = e_.now();
        ++paced_;
        return;
    }
    // The next step is planned from the previous planned one, not from the moment of waking, so
    // small delays in the sleep don't add up.
    const Instant next = last_ + kFrameStep;
    last_ = next;
    const Instant now = e_.now();
    // When the planned time has already passed, for example after a 50 ms wait without a tick,
    // pacing restarts from now instead of rushing through the missed frames.
    if (now >= next) {
        last_ = now;
        return;
    }
    e_.app.clock.sleep_until(next);
}

// The result is in unscaled units per second; walk_along multiplies it by the pet's scale. With
// energy 80 it is 54 under calma and 90 otherwise.
double walk_speed(Engine& e) {
    const double energy = e.app.state.with([](PetState& s) { return s.energy; });
    if (e.settings().activity == PetActivity::calma) return std::min(42.0 + 0.15 * energy, 59.0);
    return std::min(70.0 + 0.25 * energy, 95.0);
}

double trick_energy_cost(PetAnim a) {
    switch (a) {
        case PetAnim::jump: return 4.0;
        case PetAnim::flip: return 7.0;
        case PetAnim::climb: return 3.0;
        case PetAnim::pounce: return 4.0;
        case PetAnim::play_bow: return 1.0;
        case PetAnim::spin: return 3.0;
        case PetAnim::dig: return 2.0;
        // Animations without an entry are free, which is what descend_from_window relies on when
        // it plays `land` as a trick.
        default: return 0.0;
    }
}

void hold_until(Engine& e, PetAnim anim, Instant until) {
    // If the engine's own order for this very animation still stands, it is not ordered again: the
    // token stays the same and only the deadline moves.
    if (!(anim_token_is(e.app.state, e.anim_token) && current_pet_anim(e.app.state) == anim)) {
        update_vitals(e);
        e.anim_token = set_pet_anim(e.app, anim, FacingOrder::keep, std::nullopt);
    }
    e.mode = Mode::holding;
    e.next_step_at = until;
}

void hold_anim(Engine& e, PetAnim anim, std::uint64_t millis) { hold_until(e, anim, e.now() + ms(millis)); }

void play_once(Engine& e, PetAnim anim) {
    e.app.state.with([&](PetState& s) {
        s.mood = std::clamp(s.mood, 0.0, 100.0);
        // The cost is taken when the trick starts, and the clamp absorbs a shortfall: a flip at
        // energy 5 leaves 0, not -2.
        s.energy = std::clamp(s.energy - trick_energy_cost(anim), 0.0, 100.0);
    });
    update_vitals(e);
    e.anim_token = set_pet_anim(e.app, anim, FacingOrder::keep, std::nullopt);
    e.trick_anim = anim;
    e.mode = Mode::trick;
    // The next step is due 400 ms after the animation's one-shot length, the same margin
    // await_climb_anim allows.
    e.next_step_at = e.now() + ms(anim_one_shot_ms(e.app.state, anim)) + 400ms;
}

// Storing the returned token marks the animation as the engine's own. An order given without
// storing it looks to anim_set_elsewhere like one from another part of the program.
void set_engine_anim(Engine& e, PetAnim anim, FacingOrder facing) {
    update_vitals(e);
    e.anim_token = set_pet_anim(e.app, anim, facing, std::nullopt);
}

std::optional<PetAnim> anim_set_elsewhere(Engine& e) {
    // A token that is still current means the last order was the engine's, whatever animation it
    // named.
    if (anim_token_is(e.app.state, e.anim_token)) return std::nullopt;
    return current_pet_anim(e.app.state);
}

// Computes each position from the time since the start rather than adding a step per frame, so
// late frames make the motion coarser but not slower. The result is `arrived` at the target,
// `interrupted` with the message that ended the walk, `window_moved` when the watched window
// changed, and `done` for the other endings.
MoveOutcome walk_along(Engine& e, const WalkLeg& leg, std::int32_t target, double speed) {
    const auto g = pet_geometry(e.app);
    if (!g) return MoveOutcome::done();
    const PetRect p = g->pet;
    if (leg.max_x >= leg.min_x) target = std::clamp(target, leg.min_x, leg.max_x);
    // A target equal to the present x counts as rightward and is reached on the first frame.
    const bool right = target >= p.x;
    // Kept as a lambda because the walk animation must be ordered again after a menu stand, which
    // replaced it with idle.
    const auto step_out = [&] {
        update_vitals(e);
        e.anim_token = set_pet_anim(e.app, speed >= 150.0 ? PetAnim::trot : PetAnim::walk,
                                    right ? FacingOrder::right : FacingOrder::left, speed);
    };
    step_out();
    Instant t0 = e.now();
    // Signed pixels per second: speed 90 at scale 1.5 towards the left gives -135, so two seconds
    // move the pet 270 pixels.
    const double v = speed * p.scale * (right ? 1.0 : -1.0);
    // Leaves at least 24 unscaled units of a wide enough pet unclipped at the work edges: a width
    // of 120 at scale 1 allows 96 in total.
    const double max_total = std::max(p.width / std::max(p.scale, 0.1) - 24.0, 0.0);
    // Starting from the clip in force means a leg with ClipMode::none carries it along unchanged.
    PetClip clip = e.app.state.with([](PetState& s) { return s.clip; });
    std::optional<Instant> last_clip_change;
    Instant last_watch = t0;
    std::optional<FramePacer> pacer(std::in_place, e);
    for (;;) {
        pacer->wait_next_frame();
        if (auto stop = take_frame_message(e, leg.queue_messages)) return std::move(*stop);
        if (e.inbox.closed() || !keep_watching(e)) return MoveOutcome::done();
        // Only a walk that doesn't queue messages yields to a busy pet or a foreign animation
        // order. A queuing one, such as the descent from a window, carries on to its end.
        if (!leg.queue_messages && (pet_busy(e.app) || !anim_token_is(e.app.state, e.anim_token))) {
            return MoveOutcome::done();
        }
        if (pet_menu_open(e.app.state)) {
            pacer.reset();  // no frames wanted while it stands
            Stand stand = stand_while_menu_open(e, leg.queue_messages);
            if (stand.ended) return std::move(*stand.ended);
            // This has to come before step_out, which would overwrite the animation somebody else
            // ordered during the stand.
            if (!leg.queue_messages && !anim_token_is(e.app.state, e.anim_token)) return MoveOutcome::done();
            // On from where it stood.
            t0 += stand.stood;
            step_out();
            pacer.emplace(e);
            continue;
        }
        const Instant now = e.now();
        std::int32_t x = round_i32(p.x + seconds_between(t0, now) * v);
        const bool arrived = right ? x >= target : x <= target;
        // A frame rarely falls exactly on the target; an overshoot to 305 for a target of 300 is
        // pulled back to 300.
        if (arrived) x = target;

        PetClip wanted = clip;
        if (leg.clip_mode == ClipMode::one_edge) {
            wanted = clip_for_edge(x, p.width, leg.clip_edge, leg.clip_side == Side::right, p.scale);
        } else if (leg.clip_mode == ClipMode::work_edges) {
            wanted = work_edge_clip(x, p.width, leg.clip_work, p.scale, max_total);
        }
        if (!(wanted == clip)) {
            // The comparison is with the clip last applied, so small differences build up over
            // several frames until one side reaches 4 units.
            const bool big = std::abs(wanted.left - clip.left) >= 4.0 || std::abs(wanted.right - clip.right) >= 4.0;
            const bool spaced = !last_clip_change || now - *last_clip_change >= 33ms;
            // Clip changes are held to one per 33 ms, and to big ones or the return to no clip.
            // Arrival bypasses both limits, so the pet comes to rest with the exact clip for its
            // final place.
            if (arrived || (spaced && (big || wanted.empty()))) {
                clip = wanted;
                last_clip_change = now;
            }
        }
        const Rect rect{x, leg.row_y, p.width, p.height};
        if (!set_pet_clip(e.app, rect, clip.left, clip.right, p.scale)) return MoveOutcome::done();
        PetRect moved = p;
        moved.x = x;
        moved.y = leg.row_y;
        follow_pet(e.follow, e.app, moved, now);
        // The window is checked about ten times a second rather than on each frame. The check
        // precedes the arrival test, so if both fall in the same frame the caller hears
        // `window_moved`.
        if (leg.watch_kind != watch::none && now - last_watch >= 100ms) {
            last_watch = now;
            if (window_changed(e, leg.watch_id, leg.watch_kind, leg.watch_rect, leg.expected_window, leg.edge_x, x,
                               p.width)) {
                return MoveOutcome::window_moved();
            }
        }
        if (arrived) return MoveOutcome::arrived();
    }
}

// Holds idle only while the last animation is still the engine's and the pet isn't busy, so it
// doesn't override a foreign order. Arrival and a moved window both become `done`; an interruption
// passes through with its message.
MoveOutcome rest_after_move(Engine& e, MoveOutcome outcome) {
    if (anim_token_is(e.app.state, e.anim_token) && !pet_busy(e.app)) {
        hold_anim(e, PetAnim::idle, static_cast<std::uint64_t>(e.draw.integer(2000, 6000)));
    }
    if (outcome.is(MoveOutcome::Kind::arrived) || outcome.is(MoveOutcome::Kind::window_moved)) {
        return MoveOutcome::done();
    }
    return outcome;
}

MoveOutcome walk_on_floor(Engine& e, std::int32_t target, double speed) {
    const auto g = pet_geometry(e.app);
    if (!g) {
        // Without geometry no walk is possible, but the hold still gives the engine a time for its
        // next step.
        hold_anim(e, PetAnim::idle, 5000);
        return MoveOutcome::done();
    }
    WalkLeg leg;
    leg.row_y = floor_line(g->work, g->pet.height);
    leg.min_x = g->work.x;
    // The limit is for the pet's left side, so its width is taken off: a work area from 0 to 1920
    // and a pet 120 wide give 1800.
    leg.max_x = sat_sub(right_of(g->work), g->pet.width);
    return rest_after_move(e, walk_along(e, leg, target, speed));
}

MoveOutcome stroll_on_window(Engine& e, double speed) {
    const auto g = pet_geometry(e.app);
    if (!g || !e.perch) {
        hold_anim(e, PetAnim::idle, 5000);
        return MoveOutcome::done();
    }
    const double k = g->pet.scale;
    const std::int32_t x = g->pet.x;
    const std::int32_t d = round_i32(e.draw.real(80.0, 420.0) * k);
    const std::int32_t m = round_i32(40.0 * k);
    const bool left = e.draw.i32() < 0;
    const std::int32_t lo = e.perch->left_end;
    const std::int32_t hi = std::max(e.perch->right_end, lo);
    // A top with less than the minimum stroll of 40 scaled units between its ends leaves no room
    // to walk, so the pet sits for 20 seconds.
    if (std::int64_t{hi} - lo < m) {
        hold_anim(e, PetAnim::sit, 20000);
        return MoveOutcome::done();
    }
    auto inside = [&](std::int64_t t) { return t >= lo && t <= hi; };
    const std::int64_t first = left ? std::int64_t{x} - d : std::int64_t{x} + d;
    const std::int64_t other = left ? std::int64_t{x} + d : std::int64_t{x} - d;
    // The drawn direction is tried first, then the opposite one, and if both overshoot the first
    // is cut at the end of the top. With ends 100 and 500 and x 450, a draw of 200 to the right
    // gives 650, which is outside, so the target is 250. A draw of 400 fails both ways and ends at
    // 500.
    const std::int32_t target =
        inside(first) ? saturate_i32(first) : inside(other) ? saturate_i32(other) : clamp_or_low(first, lo, hi);
    // Cutting at an end can leave a tiny walk: from 480 to 500 is only 20 pixels, under the
    // minimum of 40 at scale 1, so the pet sits instead.
    if (std::abs(std::int64_t{x} - target) < m) {
        hold_anim(e, PetAnim::sit, 20000);
        return MoveOutcome::done();
    }
    WalkLeg leg;
    leg.watch_kind = watch::top;
    leg.watch_id = e.perch->id;
    leg.watch_rect = e.perch->at_climb;
    leg.row_y = e.perch->stand_y;
    leg.min_x = std::min(x, lo);
    leg.max_x = std::max(x, hi);
    const MoveOutcome o = walk_along(e, leg, target, speed);
    // This is why rest_after_move isn't used here: it would turn a moved window into a plain rest,
    // while the pet has to fall.
    if (o.is(MoveOutcome::Kind::window_moved)) return fall_from_place(e, "finestra spostata, chiusa o ridimensionata");
    if (anim_token_is(e.app.state, e.anim_token) && !pet_busy(e.app)) {
        hold_anim(e, PetAnim::idle, static_cast<std::uint64_t>(e.draw.integer(2000, 6000)));
    }
    if (o.is(MoveOutcome::Kind::arrived)) return MoveOutcome::done();
    return o;
}

// Splits the flight into a rise to an apex 8 scaled units above the higher endpoint and a drop
// from there; y grows downwards. At scale 1 from y 500 to 900 the apex is 492, the rise 8 and the
// drop 408, which take about 0.08 s and 0.56 s. The starting vertical speed is then about -204
// pixels per second.
LeapPlan plan_leap(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x, std::int32_t to_y, double k) {
    LeapPlan p;
    const double apex = std::min(from_y, to_y) - 8.0 * k;
    p.gravity = std::max(2600.0 * k, 1.0);
    const double rise = std::max(from_y - apex, 0.0);
    const double drop = std::max(to_y - apex, 0.0);
    const double t = std::sqrt(2.0 * rise / p.gravity) + std::sqrt(2.0 * drop / p.gravity);
    // Covers flights too short to divide by, such as equal heights at scale 0, where t is 0.
    // Written as a negation so that NaN also takes the straight path.
    if (!(t >= 0.05)) {
        p.straight = true;
        p.duration = 0.05;
        return p;
    }
    p.duration = t;
    p.vy0 = -std::sqrt(2.0 * p.gravity * rise);
    p.vx = (static_cast<double>(to_x) - from_x) / t;
    return p;
}

// Flies the planned curve by elapsed time. A drag start interrupts it and other messages wait or
// are dropped; neither a busy pet nor a foreign animation order stops it in mid-air.
MoveOutcome leap(Engine& e, std::int32_t from_x, std::int32_t from_y, std::int32_t to_x, std::int32_t to_y,
                 const WalkLeg& leg) {
    const auto pet = pet_window_rect(e.app);
    const double k = pet ? pet->scale : 1.0;
    const LeapPlan plan = plan_leap(from_x, from_y, to_x, to_y, k);
    const std::int64_t dx = std::int64_t{to_x} - from_x;
    update_vitals(e);
    // A sideways distance of 2 pixels or less keeps the present facing, so a nearly vertical leap
    // doesn't turn the pet.
    e.anim_token = set_pet_anim(e.app, PetAnim::fall,
                                dx < -2 ? FacingOrder::left : (dx > 2 ? FacingOrder::right : FacingOrder::keep),
                                std::nullopt);
    e.app.state.with([](PetState& s) { s.airborne = true; });
    // The destructor clears the flag on whichever return ends the flight, so `airborne` can't stay
    // set after an interruption.
    struct Landed {
        Engine& e;
        ~Landed() { e.app.state.with([](PetState& s) { s.airborne = false; }); }
    } landed{e};
    const Instant t0 = e.now();
    Instant last_watch = t0;
    FramePacer pacer(e);
    for (;;) {
        pacer.wait_next_frame();
        if (auto stop = take_frame_message(e, true)) return std::move(*stop);
        if (e.inbox.closed() || !keep_watching(e)) return MoveOutcome::done();
        const Instant now = e.now();
        // Capping at the duration puts the last frame on the endpoint instead of beyond it.
        const double t = std::min(seconds_between(t0, now), plan.duration);
        std::int32_t x, y;
        if (plan.straight) {
            x = round_i32(from_x + (static_cast<double>(to_x) - from_x) * t / plan.duration);
            y = round_i32(from_y + (static_cast<double>(to_y) - from_y) * t / plan.duration);
        } else {
            x = round_i32(from_x + plan.vx * t);
            y = round_i32(from_y + plan.vy0 * t + plan.gravity * t * t / 2.0);
        }
        if (!move_pet_window(e.app, label::wisp, x, y)) return MoveOutcome::done();
        if (pet) {
            PetRect moved = *pet;
            moved.x = x;
            moved.y = y;
            follow_pet(e.follow, e.app, moved, now);
        }
        if (leg.watch_kind != watch::none && now - last_watch >= 100ms) {
            last_watch = now;
            if (window_changed(e, leg.watch_id, leg.watch_kind, leg.watch_rect, leg.expected_window, leg.edge_x, x,
                               pet ? pet->width : 1)) {
                // Passes on the velocity of this instant, so a caller can continue the motion as a
                // fall instead of starting from rest.
                return MoveOutcome::window_moved(plan.vx, plan.vy0 + plan.gravity * t);
            }
        }
        if (t >= plan.duration) return MoveOutcome::arrived();
    }
}

// The end of the climb is either the page's `anim_done` for "climb" or the deadline, and both
// count as arrival, so a report that doesn't come can't hold the pet here.
MoveOutcome await_climb_anim(Engine& e, const WalkLeg& leg, std::int32_t pet_x, std::int32_t pet_width) {
    const Instant deadline = e.now() + ms(anim_one_shot_ms(e.app.state, PetAnim::climb)) + 400ms;
    Instant last_watch = e.now();
    for (;;) {
        const Instant now = e.now();
        if (now >= deadline) return MoveOutcome::arrived();
        // Waking at least every 100 ms leaves room for the window check even when no message
        // comes.
        auto got = e.inbox.wait_until(std::min(deadline, now + 100ms));
        if (got.status == Inbox::Status::closed || !keep_watching(e)) return MoveOutcome::done();
        if (got.msg) {
            if (got.msg->is(PetInputKind::drag_start)) return MoveOutcome::interrupted(std::move(*got.msg));
            if (got.msg->is(PetInputKind::anim_done) && got.msg->data == "climb") return MoveOutcome::arrived();
            // Everything else is kept for the loop, including refreshes, which move_message would
            // drop.
            e.postponed.push_back(std::move(*got.msg));
        }
        if (leg.watch_kind != watch::none && e.now() - last_watch >= 100ms) {
            last_watch = e.now();
            if (window_changed(e, leg.watch_id, leg.watch_kind, leg.watch_rect, leg.expected_window, leg.edge_x,
                               pet_x, pet_width)) {
                return MoveOutcome::window_moved();
            }
        }
    }
}

MoveOutcome fall_from_place(Engine& e, std::string_view reason) {
    // The place becomes ground before the drop, and stays so even if the pet window no longer
    // exists.
    set_place(e, Place::ground(), reason);
    if (!e.app.windows.exists(label::wisp)) return MoveOutcome::done();
    return drop_pet(e, 0.0, 0.0, pet_busy(e.app), std::nullopt);
}

MoveOutcome give_up_window_moved(Engine& e) {
    moves_log()->info("zirla: rinuncia al posto ({})", "la finestra si è mossa");
    hold_anim(e, PetAnim::idle, 3000);
    return MoveOutcome::done();
}

MoveOutcome descend_from_window(Engine& e, std::string_view reason, bool hurried) {
    const auto g = pet_geometry(e.app);
    if (!g || !e.perch) {
        settle_on_ground(e, reason);
        return MoveOutcome::done();
    }
    moves_log()->info("zirla: scende dalla finestra ({})", reason);
    // Must be read before walk_along, whose own animation order renews the engine's token and
    // would hide that another part had set one.
    const auto elsewhere = anim_set_elsewhere(e);
    const PetRect& p = g->pet;
    // A copy, because its end and row are still needed after set_place has put the pet on the
    // ground.
    const Perch perch = *e.perch;
    // Takes the nearer end, the left one on a tie: x 300 between 100 and 700 is 200 from the left
    // and 400 from the right.
    const bool to_left = std::int64_t{p.x} - perch.left_end <= std::int64_t{perch.right_end} - p.x;
    const std::int32_t end = to_left ? perch.left_end : perch.right_end;
    WalkLeg leg;
    leg.watch_kind = watch::top;
    leg.watch_id = perch.id;
    leg.watch_rect = perch.now;
    leg.queue_messages = true;
    leg.row_y = perch.stand_y;
    leg.min_x = std::min(p.x, perch.left_end);
    leg.max_x = std::max(p.x, perch.right_end);
    const MoveOutcome walked = walk_along(e, leg, end, hurried ? kHurriedSpeed : walk_speed(e));
    // A walk cut short still has to leave the window, so the pet falls from where it is. An
    // interruption returns with the place unchanged.
    if (walked.is(MoveOutcome::Kind::done)) return fall_from_place(e, reason);
    if (walked.is(MoveOutcome::Kind::window_moved)) return fall_from_place(e, "finestra spostata mentre scendeva");
    if (walked.is(MoveOutcome::Kind::interrupted)) return walked;
    set_place(e, Place::ground(), reason);
    // Lands three quarters of a width beyond the end: a pet 120 wide leaving leftwards from 100
    // aims at 10, then is kept inside the work area.
    const std::int32_t out = (3 * p.width) / 4;
    const std::int64_t landing = to_left ? std::int64_t{end} - out : std::int64_t{end} + out;
    const std::int32_t x = clamp_or_low(landing, g->work.x, std::int64_t{right_of(g->work)} - p.width);
    // The empty leg watches nothing, so a change of the window just left doesn't disturb the leap.
    const MoveOutcome flew = leap(e, end, perch.stand_y, x, floor_line(g->work, p.height), WalkLeg{});
    if (flew.is(MoveOutcome::Kind::interrupted) || flew.is(MoveOutcome::Kind::done)) return flew;
    // An animation ordered elsewhere before the descent is given back instead of the landing
    // trick. Its token isn't stored in e.anim_token, so it still counts as foreign.
    if (!elsewhere) play_once(e, PetAnim::land);
    else set_pet_anim(e.app, *elsewhere, FacingOrder::keep, std::nullopt);
    return MoveOutcome::done();
}

std::optional<Landing> pounce_landing(std::int32_t x, std::int32_t w, const Rect& work, std::int32_t cx,
                                      std::int32_t cy, double k) {
    if (cx < work.x || cx >= right_of(work)) return std::nullopt;
    const std::int64_t bottom = bottom_of(work);
    // The point must lie no lower than the work area's bottom and at most 260 scaled units above
    // it.
    if (cy > bottom || static_cast<double>(bottom - cy) > 260.0 * k) return std::nullopt;
    const std::int32_t o = round_i32(130.0 * k);
    const bool left = cx < std::int64_t{x} + w / 2;
    // Puts the pet's far side 130 scaled units from the point. At scale 1 with width 120 and x
    // 800, a point at 500 lies to the left and gives 510, so the pet covers 510 to 630.
    const std::int64_t landing = left ? std::int64_t{cx} + o - w : std::int64_t{cx} - o;
    // For a pet wider than the work area the upper limit falls back to work.x, so the range isn't
    // inverted.
    const std::int64_t hi = std::max<std::int64_t>(work.x, std::int64_t{right_of(work)} - w);
    return Landing{clamp_or_low(landing, work.x, hi), left ? Facing::left : Facing::right};
}

}  // namespace norvik::pet
