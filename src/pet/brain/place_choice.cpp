// Where the wisp goes while it stands on the floor and the user is at the
// computer: up onto the window the user works in, out past a screen edge, or
// behind the side of that window; and how it stays in a hiding place.
#include "pet/brain/brain.h"
#include "pet/loggers.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

enum class Goal { climb, edge, behind };
std::string_view goal_name(Goal g) { return g == Goal::climb ? "Climb" : g == Goal::edge ? "Edge" : "Behind"; }

// An unset time means no pause, and the very instant of the deadline already counts as over.
bool pause_over(const std::optional<Instant>& until, Instant now) { return !until || now >= *until; }

std::string describe_window(const platform::UserWindow& w) {
    return fmt::format("{} {}", w.id, platform::to_string(w.rect));
}

// The foreground window when it is a user window that is not maximised.
// The foreground window, when it is a user window that is not maximised,
// and the pet standing on the floor beside it.
struct FrontAndPet {
    platform::UserWindow front;
    PetGeometry g;
};

// Gathers what both window goals need, or nothing if one condition fails. The result holds its own
// window and geometry, a snapshot that the walk legs later use as the expected position.
std::optional<FrontAndPet> front_and_pet(Engine& e) {
    // Counted before the call, so attempts that come to nothing show up in the log's total as
    // well.
    ++e.window_queries;
    auto front = e.app.desktop.foreground_window();
    if (!front || front->maximized) return std::nullopt;
    moves_log()->debug("finestra in primo piano: {}", describe_window(*front));
    const auto g = pet_geometry(e.app);
    if (!g || !on_floor(g->work, g->pet.y, g->pet.height)) return std::nullopt;
    return FrontAndPet{*front, *g};
}

// Walks to a spot beside the landing point, plays the climb, leaps and settles on the window's top
// edge. An empty result means nothing was begun and the behaviour step may go on; once the walk
// has started, each way out goes through started.
std::optional<StepResult> climb_onto_front(Engine& e) {
    const auto found = front_and_pet(e);
    if (!found) return std::nullopt;
    const platform::UserWindow* front = &found->front;
    const PetRect& p = found->g.pet;
    const Rect& work = found->g.work;
    const Rect& w = front->rect;
    const auto [left_end, right_end, room] = top_span(w, work, p);
    if (!room) {
        moves_log()->debug("finestra in primo piano: sopra non c'è posto");
        return std::nullopt;
    }
    // The height is compared in unscaled pixels: an edge 740 above the bottom of the work area is
    // too high at scale 1, but at scale 1.5 it counts as 493 and passes. The lower limit of 0.1
    // keeps a zero scale out of the division.
    if (static_cast<double>(std::int64_t{bottom_of(work)} - w.y) / std::max(p.scale, 0.1) > 640.0) {
        moves_log()->debug("finestra in primo piano: bordo troppo alto");
        return std::nullopt;
    }
    const std::int32_t landing = saturate_i32(e.draw.integer(left_end, right_end));
    const std::int32_t offset = round_i32(48.0 * p.scale);
    // The take-off point lies on the pet's side of the landing: with the pet at 800, landing 500
    // and scale 1 it is 548, so the leap goes 48 to the left. The clamp below can shorten that
    // distance near the ends of the work area.
    const std::int64_t approach_wanted =
        landing < p.x ? std::int64_t{landing} + offset : std::int64_t{landing} - offset;
    const std::int32_t approach = clamp_or_low(approach_wanted, work.x, std::int64_t{right_of(work)} - p.width);
    moves_log()->info("zirla: va a salire sulla finestra in primo piano");
    // The same leg serves the walk, the climb and the leap, so the window is watched against this
    // rectangle through all three.
    WalkLeg leg;
    leg.watch_kind = watch::position;
    leg.watch_id = front->id;
    leg.watch_rect = w;
    leg.row_y = floor_line(work, p.height);
    leg.min_x = work.x;
    leg.max_x = sat_sub(right_of(work), p.width);
    MoveOutcome o = walk_along(e, leg, approach, walk_speed(e));
    if (o.is(MoveOutcome::Kind::window_moved)) return started(step_result(give_up_window_moved(e)));
    if (!o.is(MoveOutcome::Kind::arrived)) return started(step_result(rest_after_move(e, std::move(o))));
    // Charged only once the take-off point is reached; a walk that was cut short costs nothing
    // here.
    climb_cost(e.app.state);
    const std::int64_t dx = std::int64_t{landing} - approach;
    // Within two pixels either way the leap is as good as vertical, and the pet keeps its facing.
    set_engine_anim(e, PetAnim::climb, dx < -2 ? FacingOrder::left : dx < 3 ? FacingOrder::keep : FacingOrder::right);
    o = await_climb_anim(e, leg, approach, p.width);
    if (o.is(MoveOutcome::Kind::window_moved)) return started(step_result(give_up_window_moved(e)));
    if (!o.is(MoveOutcome::Kind::arrived)) return started(step_result(std::move(o)));
    // The pet's top when its feet rest on the window's edge: an edge at 300 and a height of 96
    // give 204.
    const std::int32_t stand_y = sat_sub(w.y, p.height);
    o = leap(e, approach, leg.row_y, landing, stand_y, leg);
    // The pet is in the air by now, so it can't just give up as before: it falls with the leap's
    // own velocity, and climbing is paused for 60 seconds.
    if (o.is(MoveOutcome::Kind::window_moved)) {
        moves_log()->info("zirla: finestra persa durante il balzo, cade");
        e.no_climb_until = e.now() + 60s;
        return started(step_result(drop_pet(e, o.vx, o.vy, pet_busy(e.app), std::nullopt)));
    }
    if (!o.is(MoveOutcome::Kind::arrived)) return started(step_result(std::move(o)));
    // Place and perch change only after the landing, so a failed climb never leaves the pet
    // recorded on the window.
    set_place(e, Place::on_window(front->id), "salita sulla finestra");
    e.perch = Perch{std::nullopt, front->id, w, w, saturate_i32(left_end), saturate_i32(right_end), stand_y};
    e.stay_until = e.now() + e.draw.duration(45s, 150s);
    e.last_activity = PetAnim::land;
    play_once(e, PetAnim::land);
    // Filled outside, empty inside: something started and there is no message to report.
    return started(std::nullopt);
}

// Picks a side of the window with room, walks to a point just outside it, then slips in slowly
// with its picture clipped at the window's edge. As with the climb, an empty result means nothing
// was begun.
std::optional<StepResult> hide_behind_front(Engine& e) {
    const auto found = front_and_pet(e);
    if (!found) return std::nullopt;
    const platform::UserWindow* front = &found->front;
    const PetRect& p = found->g.pet;
    const Rect& work = found->g.work;
    const Rect& w = front->rect;
    const std::int32_t floor = floor_line(work, p.height);
    // Free floor on each side of the window; negative where the window sticks out of the work
    // area.
    const std::int64_t room_left = std::int64_t{w.x} - work.x;
    const std::int64_t room_right = std::int64_t{right_of(work)} - right_of(w);
    // The window must cover the pet: its top no lower than the pet's, its bottom within two pixels
    // of the floor, at least as wide as the pet, and partly inside the work area.
    bool fits = w.y <= floor && std::int64_t{bottom_of(w)} >= std::int64_t{bottom_of(work)} - 2 &&
                w.width >= p.width && w.x < right_of(work) && right_of(w) > work.x;
    Side side = Side::right;
    if (fits) {
        // With a work area from 0 to 1920, a window from 300 to 1500 and a pet 100 wide, the rooms
        // are 300 and 420, so it goes right. Equal rooms go left. In the else branch the larger
        // room is at least room_left, so it needs no check of its own.
        if (room_left < p.width) {
            side = Side::right;
            fits = room_right >= p.width;
        } else {
            side = room_left < room_right ? Side::right : Side::left;
        }
    }
    if (!fits) {
        moves_log()->debug("finestra in primo piano: non arriva a terra, è più bassa della zirla o non c'è spazio accanto");
        return std::nullopt;
    }
    const std::int32_t edge = side == Side::right ? right_of(w) : w.x;
    const std::int32_t gap = round_i32(12.0 * p.scale);
    // For a right edge at 1500 and scale 1 the pet stops at 1512; for a left edge at 300 and a
    // width of 100 it stops at 188, leaving the same gap of 12.
    const std::int64_t outside_wanted =
        side == Side::right ? std::int64_t{edge} + gap : std::int64_t{edge} - gap - p.width;
    const std::int32_t outside = clamp_or_low(outside_wanted, work.x, std::int64_t{right_of(work)} - p.width);
    moves_log()->info("zirla: va a nascondersi dietro la finestra in primo piano ({})", side_name(side));
    WalkLeg leg;
    leg.watch_kind = side == Side::left ? watch::beside_left : watch::beside_right;
    leg.watch_id = front->id;
    // Unlike in the climb, watch_rect holds the work area here, and the window's own rectangle
    // goes into expected_window.
    leg.watch_rect = work;
    leg.expected_window = w;
    leg.edge_x = edge;
    leg.row_y = floor;
    leg.min_x = work.x;
    leg.max_x = sat_sub(right_of(work), p.width);
    MoveOutcome o = walk_along(e, leg, outside, walk_speed(e));
    if (o.is(MoveOutcome::Kind::window_moved)) return started(step_result(give_up_window_moved(e)));
    if (!o.is(MoveOutcome::Kind::arrived)) return started(step_result(rest_after_move(e, std::move(o))));
    const std::int32_t visible = round_i32(44.0 * p.scale);
    // Leaves 44 scaled pixels showing: with a right edge at 1500, scale 1 and a width of 100 the
    // pet ends at 1444 and reaches to 1544.
    const std::int32_t inner = side == Side::right ? saturate_i32(std::int64_t{edge} + visible - p.width)
                                                   : sat_sub(edge, visible);
    // Recorded before the walk in, so from here on a failure has to come out of the hiding place
    // or abort the entry instead of simply giving up.
    set_place(e, Place::behind_window(front->id, side), "dietro una finestra");
    e.spot = HidingSpot{front->id, w, edge, side, work};
    leg.clip_mode = ClipMode::one_edge;
    leg.clip_side = side;
    leg.clip_edge = edge;
    // The leg is reused with its watch, but its limits shrink to the short stretch between the two
    // points, whichever side is the smaller x.
    leg.min_x = std::min(outside, inner);
    leg.max_x = std::max(outside, inner);
    o = walk_along(e, leg, inner, 38.0);
    if (o.is(MoveOutcome::Kind::arrived)) {
        const Instant now = e.now();
        // The first peek comes after 12 seconds at most, well before the shortest stay of 25 can
        // end.
        e.stay_until = now + e.draw.duration(25s, 75s);
        e.next_peek = now + e.draw.duration(5s, 12s);
        const PetAnim anim = e.draw.chance(0.5) ? PetAnim::sit : PetAnim::idle;
        e.last_activity = anim;
        hold_until(e, anim, e.next_peek);
        return started(std::nullopt);
    }
    if (o.is(MoveOutcome::Kind::window_moved)) {
        return started(step_result(come_out_from_behind(e, "finestra spostata mentre entrava", false)));
    }
    return started(step_result(abort_entering(e, std::move(o))));
}

}  // namespace

PlaceWeights place_weights(double mood, double energy, PetActivity activity) {
    if (energy < 30.0) return {};
    const double w = std::clamp(mood / 100.0, 0.0, 1.0);
    PlaceWeights p;
    p.climb = energy >= 40.0 ? (0.5 + w) * 0.24 : 0.0;
    p.edge = 0.09 * (1.5 - w);
    p.behind = 0.07 * (1.5 - w);
    const double k = activity == PetActivity::calma ? 0.6 : activity == PetActivity::vivace ? 1.4 : 1.0;
    // Keeps the sum at 1 or less, since the weights are used directly as chances. With the present
    // constants it peaks at 0.616, so the divisor stays 1 unless they are raised.
    const double f = k / std::max((p.climb + p.edge + p.behind) * k, 1.0);
    p.climb *= f;
    p.edge *= f;
    p.behind *= f;
    return p;
}

// Draws at most one goal and tries it; if that goal can't start, no other is tried in this step.
std::optional<StepResult> place_choice(Engine& e) {
    const PetConfig cfg = e.settings();
    const auto [mood, energy] = e.app.state.with([](PetState& s) { return std::pair{s.mood, s.energy}; });
    const PlaceWeights w = place_weights(mood, energy, cfg.activity);
    const Instant now = e.now();
    const bool climb_open = cfg.climb_windows && pause_over(e.no_climb_until, now);
    const bool hide_open = cfg.hide_edges && pause_over(e.no_hide_until, now);
    const double u = e.draw.unit();
    double sum = 0.0;
    std::optional<Goal> goal;
    // The weights are laid end to end and u falls into one of them or past them all. With 0.36,
    // 0.045 and 0.035, a u of 0.38 means edge and 0.5 means no goal. A closed goal is skipped
    // without raising the others' chances.
    for (const auto& [g, weight, open] : {std::tuple{Goal::climb, w.climb, climb_open},
                                          std::tuple{Goal::edge, w.edge, hide_open},
                                          std::tuple{Goal::behind, w.behind, hide_open}}) {
        if (!open) continue;
        sum += weight;
        // Strictly greater, so a weight of 0 can't win even when u is 0.
        if (sum > u) {
            goal = g;
            break;
        }
    }
    if (!goal) return std::nullopt;
    moves_log()->debug("posto da provare: {} (chiamate alle API delle finestre finora: {})", goal_name(*goal),
                       e.window_queries);
    switch (*goal) {
        case Goal::climb: return climb_onto_front(e);
        case Goal::behind: return hide_behind_front(e);
        case Goal::edge: {
            MoveOutcome o = hide_at_edge(e, std::nullopt);
            if (o.is(MoveOutcome::Kind::refused)) return std::nullopt;
            return started(step_result(std::move(o)));
        }
    }
    return std::nullopt;
}

// Decides one step at a screen edge: leave, peek out once, or hold the peek pose. The end of the
// stay is checked first, so a peek that falls due at the same time is dropped.
StepResult edge_stay(Engine& e, Side side) {
    const Instant now = e.now();
    if (now >= e.stay_until) return step_result(come_out_of_edge(e, side, "tempo scaduto", false));
    if (now >= e.next_peek) {
        e.next_peek = now + e.draw.duration(5s, 12s);
        e.last_activity = PetAnim::peek_out;
        play_once(e, PetAnim::peek_out);
        return std::nullopt;
    }
    e.last_activity = PetAnim::peek;
    // Wakes for whichever comes first: with 30 seconds of stay left and a peek due in 7, it holds
    // for 7. The 100 ms minimum keeps the steps from following each other without a break.
    hold_until(e, PetAnim::peek, std::max(std::min(e.stay_until, e.next_peek), now + 100ms));
    return std::nullopt;
}

StepResult behind_stay(Engine& e) {
    if (!e.spot.side) {
        settle_on_ground(e, "nascondiglio sconosciuto");
        return std::nullopt;
    }
    const Side side = *e.spot.side;
    const Instant now = e.now();
    // Handled before the end of the stay, so a peek is always drawn back first. If the stay has
    // run out meanwhile, next_step_at is already past and the following step leaves.
    if (e.peeking) {
        e.peeking = false;
        const PetAnim anim = (e.draw.word() >> 63) == 0 ? PetAnim::sit : PetAnim::idle;
        place_at_window_edge(e, e.spot.edge_x, side, 44.0, side == Side::right ? Facing::left : Facing::right, anim);
        e.last_activity = anim;
        e.mode = Mode::holding;
        e.next_step_at = std::min(e.stay_until, e.next_peek);
        return std::nullopt;
    }
    if (now >= e.stay_until) return step_result(come_out_from_behind(e, "tempo scaduto", false));
    if (now < e.next_peek) {
        // Keeps the resting pose chosen earlier instead of drawing a new one at each wake-up.
        const PetAnim anim = current_pet_anim(e.app.state) == PetAnim::sit ? PetAnim::sit : PetAnim::idle;
        hold_until(e, anim, std::max(std::min(e.stay_until, e.next_peek), now + 100ms));
        return std::nullopt;
    }
    // Counted from the start of the peek, which lasts 3 to 5 seconds, so the next one never falls
    // due before this one ends.
    e.next_peek = now + e.draw.duration(5s, 12s);
    e.peeking = true;
    // Looks outward while peeking; at rest it faces the window.
    place_at_window_edge(e, e.spot.edge_x, side, 58.0, side == Side::right ? Facing::right : Facing::left,
                         PetAnim::peek);
    e.last_activity = PetAnim::peek;
    e.mode = Mode::holding;
    e.next_step_at = now + e.draw.duration(3s, 5s);
    return std::nullopt;
}

}  // namespace norvik::pet
