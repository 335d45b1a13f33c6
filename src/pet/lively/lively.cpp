// How a walk is lived: a distance that grows with the speed, a direction
// that favours the side with more room, a stop halfway with a small trick,
// the move to the neighbouring monitor, and the pounce on a still cursor.
#include "pet/brain/brain.h"
#include "pet/loggers.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// A leg along one work area's floor. Positions are the pet's left edge, so the far limit leaves
// room for its width: 1820 for an area from 0 to 1920 and a pet 100 wide.
WalkLeg floor_leg(const Rect& work, std::int32_t pet_height, std::int32_t pet_width) {
    WalkLeg leg;
    leg.row_y = floor_line(work, pet_height);
    leg.min_x = work.x;
    leg.max_x = sat_sub(right_of(work), pet_width);
    return leg;
}

// The point d pixels away on the preferred side, else on the other side,
// else the first clamped into [lo, hi].
std::int32_t point_within(std::int64_t x, std::int64_t d, bool right, std::int64_t lo, std::int64_t hi) {
    // The sums are 64-bit, so a long distance near the ends of the 32-bit range cannot wrap before
    // the range tests. With x 1000, d 1200, right preferred and a range of 0 to 1820, both 2200
    // and -200 fall outside, and the result is 1820, the wall on the preferred side.
    const std::int64_t first = right ? x + d : x - d;
    const std::int64_t other = right ? x - d : x + d;
    if (first >= lo && first <= hi) return saturate_i32(first);
    if (other >= lo && other <= hi) return saturate_i32(other);
    return clamp_or_low(first, lo, hi);
}

// Takes the pet across to the next monitor in one of three ways, chosen by the floors: a level
// floor is walked over, a higher or lower one is reached by a leap from the edge, and one too high
// ends the trip at the edge.
StepResult to_neighbour(Engine& e, const PetGeometry& g, const MonitorAreas& next, bool right, std::int32_t d) {
    const PetRect& p = g.pet;
    const Rect& work = g.work;
    const std::int32_t row = floor_line(work, p.height);
    const std::int32_t next_row = floor_line(next.work, p.height);
    const FloorRelation rel = floor_relation(row, next_row, p.scale);
    moves_log()->info("zirla: va verso il monitor accanto ({}, pavimento {})", right ? "destra" : "sinistra",
                      relation_name(rel));
    const double speed = walk_speed(e);
    if (rel == FloorRelation::level) {
        const std::int32_t final_x = clamp_or_low(right ? std::int64_t{p.x} + d : std::int64_t{p.x} - d,
                                                  next.work.x, std::int64_t{right_of(next.work)} - p.width);
        WalkLeg leg;
        leg.row_y = row;
        // The leg spans both work areas, since one limited to the current area would stop the pet
        // at the border.
        leg.min_x = std::min(work.x, next.work.x);
        leg.max_x = sat_sub(std::max(right_of(work), right_of(next.work)), p.width);
        // The first walk ends where the pet's centre is one pixel past the border. With a pet 100
        // wide and a neighbour starting at 1920 that is x 1871, centre 1921.
        const std::int64_t cross = right ? std::int64_t{next.work.x} + 1 - p.width / 2
                                         : std::int64_t{right_of(next.work)} - 1 - p.width / 2;
        MoveOutcome o = walk_along(e, leg, saturate_i32(cross), speed);
        if (o.is(MoveOutcome::Kind::arrived)) {
            // Level floors may still differ by up to two pixels, so the row is settled on the new
            // monitor before the walk goes on to final_x with that monitor's own limits.
            if (const auto there = settle_on_monitor_floor(e)) {
                o = walk_along(e, floor_leg(there->work, there->pet.height, there->pet.width), final_x, speed);
            }
        }
        return step_result(rest_after_move(e, std::move(o)));
    }
    WalkLeg leg = floor_leg(work, p.height, p.width);
    const std::int32_t edge = right ? sat_sub(right_of(work), p.width) : work.x;
    MoveOutcome o = walk_along(e, leg, edge, speed);
    // Anything but an arrival ends the trip here, and so does a floor out of reach: the pet has
    // walked to the edge and rests there.
    if (!o.is(MoveOutcome::Kind::arrived) || rel == FloorRelation::too_high) {
        return step_result(rest_after_move(e, std::move(o)));
    }
    // The landing spot is a quarter of the pet's width inside the neighbour: 25 pixels in for a
    // width of 100. The clamp covers an area too narrow for that.
    const std::int64_t landing = right ? std::int64_t{next.work.x} + p.width / 4
                                       : std::int64_t{right_of(next.work)} - p.width / 4 - p.width;
    const std::int32_t land_x = clamp_or_low(landing, next.work.x, std::int64_t{right_of(next.work)} - p.width);
    if (rel == FloorRelation::up) {
        climb_cost(e.app.state);
        set_engine_anim(e, PetAnim::climb, right ? FacingOrder::right : FacingOrder::left);
        o = await_climb_anim(e, WalkLeg{}, edge, p.width);
        // A window_moved outcome does not cancel the crossing, here or after the leap; other
        // outcomes short of arrival are handed back to the caller.
        if (!o.is(MoveOutcome::Kind::arrived) && !o.is(MoveOutcome::Kind::window_moved)) return step_result(std::move(o));
    }
    o = leap(e, edge, row, land_x, next_row, WalkLeg{});
    if (!o.is(MoveOutcome::Kind::arrived) && !o.is(MoveOutcome::Kind::window_moved)) return step_result(std::move(o));
    settle_on_monitor_floor(e);
    e.last_activity = PetAnim::land;
    play_once(e, PetAnim::land);
    return std::nullopt;
}

}  // namespace

// Shortest and longest walk for a speed, before the pet's scale is applied. The middle band goes
// farthest: speed 200 at scale 1.5 gives 900 to 2700 pixels, while 270 and above stays within 420
// to 900 times the scale.
std::pair<double, double> walk_distance_range(double v) {
    if (v >= 270.0) return {420.0, 900.0};
    if (v >= 150.0) return {600.0, 1800.0};
    return {160.0, 700.0};
}

std::string_view relation_name(FloorRelation r) {
    switch (r) {
        case FloorRelation::level: return "Level";
        case FloorRelation::up: return "Up";
        case FloorRelation::too_high: return "TooHigh";
        case FloorRelation::down: return "Down";
    }
    return "Level";
}

// Rows grow downwards, so a neighbour with a smaller row lies higher. From row 1000 to row 300 the
// rise is 700: too high at scale 1, but within reach at scale 1.5, where it counts as about 467.
// The lower bound on the scale keeps the division away from zero.
FloorRelation floor_relation(std::int32_t current_row, std::int32_t neighbour_row, double scale) {
    const std::int64_t diff = std::int64_t{current_row} - neighbour_row;  // > 0: the neighbour's floor is higher
    if (std::abs(diff) < 3) return FloorRelation::level;
    if (diff < 0) return FloorRelation::down;
    return static_cast<double>(diff) / std::max(scale, 0.1) <= 640.0 ? FloorRelation::up : FloorRelation::too_high;
}

double right_chance(std::int64_t room_left, std::int64_t room_right) {
    if (room_left + room_right <= 0) return 0.5;
    return std::clamp(static_cast<double>(room_right) / static_cast<double>(room_left + room_right), 0.2, 0.8);
}

StepResult lively_walk(Engine& e, double v) {
    const auto g = pet_geometry(e.app);
    if (!g) {
        hold_anim(e, PetAnim::idle, 5000);
        return std::nullopt;
    }
    const PetRect& p = g->pet;
    const Rect& work = g->work;
    const double s = p.scale;
    const auto [low, high] = walk_distance_range(v);
    const std::int32_t d = round_i32(e.draw.real(low, high) * s);
    // A pet that sticks out past a side has negative room there, which counts as none.
    const std::int64_t room_left = std::max<std::int64_t>(std::int64_t{p.x} - work.x, 0);
    const std::int64_t room_right = std::max<std::int64_t>(std::int64_t{right_of(work)} - p.x - p.width, 0);
    const bool right = e.draw.chance(right_chance(room_left, room_right));
    const bool leaves = right ? std::int64_t{p.x} + p.width + d > right_of(work) : std::int64_t{p.x} - d < work.x;
    // The top bit of a random word decides, like a coin toss, whether a walk that would leave the
    // area tries the neighbour. Without a neighbour on that side the walk stays in this area.
    if (leaves && (e.draw.word() >> 63) == 0) {
        const auto monitors = e.app.desktop.monitors();
        const MonitorAreas here = monitor_of_work(work, monitors);
        if (const auto next = adjacent_monitor(here.monitor, right, monitors)) {
            return to_neighbour(e, *g, *next, right, d);
        }
    }
    // The shortest walk worth making, 80 pixels times the scale. An area with less play than that,
    // or a target nearer than that, gives five seconds of idling instead.
    const std::int32_t m = round_i32(80.0 * s);
    const std::int64_t hi = std::int64_t{right_of(work)} - p.width;
    if (hi - work.x < m) {
        hold_anim(e, PetAnim::idle, 5000);
        return std::nullopt;
    }
    const std::int32_t target = point_within(p.x, d, right, work.x, hi);
    if (std::abs(std::int64_t{target} - p.x) < m) {
        hold_anim(e, PetAnim::idle, 5000);
        return std::nullopt;
    }
    const auto now_g = pet_geometry(e.app);
    if (!now_g) return step_result(walk_on_floor(e, target, v));
    const PetRect& q = now_g->pet;
    // Only a walk of at least 320 scaled pixels may get a stop halfway, and then four times in
    // ten. The distance is measured from the position read again just above.
    if (static_cast<double>(std::abs(std::int64_t{target} - q.x)) / std::max(q.scale, 0.1) >= 320.0 && e.draw.chance(0.4)) {
        // Stored before the first half starts, so that anything that clears it during the walk
        // also cancels the trick. When the trick does play it stays set, keeping the final target
        // for resume_paused_walk.
        e.paused_walk = PausedWalk{v, target};
        const double f = e.draw.real(0.35, 0.65);
        // The stop lies 35 to 65 percent of the way along: from 200 to 1000 with f at 0.5 it is
        // 600. The signed difference makes this work in both directions.
        const std::int32_t stop = round_i32(q.x + f * (static_cast<double>(target) - q.x));
        MoveOutcome o = walk_along(e, floor_leg(now_g->work, q.height, q.width), stop, v);
        // The trick needs an arrival, an animation that is still the engine's own and a pet that
        // is not busy, or it would replace something ordered during the walk.
        if (o.is(MoveOutcome::Kind::arrived) && anim_token_is(e.app.state, e.anim_token) && !pet_busy(e.app) &&
            e.paused_walk) {
            const double energy = e.app.state.with([](PetState& st) { return st.energy; });
            // Weights, not percentages. Below 30 energy the digging weight is zero and the rest
            // add up to 8.1, so sniffing has about 62 chances in 100.
            const std::vector<std::pair<double, PetAnim>> tricks{
                {5.0, PetAnim::sniff}, {2.5, PetAnim::look}, {energy >= 30.0 ? 1.2 : 0.0, PetAnim::dig},
                {0.6, PetAnim::shake}};
            const PetAnim trick = pick_weighted(tricks, e.draw);
            lively_log()->debug("zirla: sosta a metà strada ({})", anim_log_name(trick));
            e.last_activity = trick;
            play_once(e, trick);
            return std::nullopt;
        }
        e.paused_walk.reset();
        if (anim_token_is(e.app.state, e.anim_token) && !pet_busy(e.app)) {
            hold_anim(e, PetAnim::idle, static_cast<std::uint64_t>(e.draw.integer(2000, 6000)));
        }
        return step_result(std::move(o));
    }
    return step_result(walk_on_floor(e, target, v));
}

// The walk comes by value because its target may be replaced here, before the second half is
// walked.
StepResult resume_paused_walk(Engine& e, PausedWalk walk) {
    e.last_activity = walk.speed >= 150.0 ? PetAnim::trot : PetAnim::walk;
    if (e.draw.word_chance(0.3)) {
        const auto g = pet_geometry(e.app);
        if (!g) {
            hold_anim(e, PetAnim::idle, 3000);
            return std::nullopt;
        }
        const PetRect& p = g->pet;
        const Rect& work = g->work;
        const auto [low, high] = walk_distance_range(walk.speed);
        const std::int32_t d = round_i32(e.draw.real(low, high) * p.scale * 0.6);
        lively_log()->debug("zirla: cambia direzione a metà strada");
        const std::int32_t m = round_i32(80.0 * p.scale);
        const std::int64_t hi = std::int64_t{right_of(work)} - p.width;
        // A turn is taken only if the area has room for a minimum walk and the new point is far
        // enough away; otherwise the old target stands.
        if (hi - work.x >= m) {
            // The other way: right when the target lay left of the pet.
            const std::int32_t turned = point_within(p.x, d, walk.target < p.x, work.x, hi);
            if (std::abs(std::int64_t{turned} - p.x) >= m) walk.target = turned;
        }
    }
    return step_result(walk_on_floor(e, walk.target, walk.speed));
}

// An empty outer result means no pounce was begun and the caller may choose something else. Once
// the pounce is under way the result is wrapped by started, even if the approach is cut short.
std::optional<StepResult> try_pounce(Engine& e, std::uint64_t idle_secs) {
    const Instant now = e.now();
    const GazeMemory& gz = e.gaze;
    // The cursor must have been sampled within 1125 ms, be near, and have stood still for 1200 ms,
    // with the user idle for less than a minute and the last pounce's pause over.
    if (idle_secs >= 60 || !gz.sample_time || now - *gz.sample_time > 1125ms || !gz.near ||
        now - gz.last_moved < 1200ms || (e.pounce_pause && now < *e.pounce_pause)) {
        return std::nullopt;
    }
    const PetConfig cfg = e.settings();
    const auto [mood, energy, place] =
        e.app.state.with([](PetState& s) { return std::tuple{s.mood, s.energy, s.place}; });
    if (energy < 45.0 || mood < 70.0 || !cfg.tricks || place.tag != Place::Tag::ground) return std::nullopt;
    const double chance = cfg.activity == PetActivity::calma ? 0.27 : cfg.activity == PetActivity::vivace ? 0.63 : 0.45;
    if (!e.draw.chance(chance)) return std::nullopt;
    const auto g = pet_geometry(e.app);
    if (!g) return std::nullopt;
    const auto landing =
        pounce_landing(g->pet.x, g->pet.width, g->work, gz.position.x, gz.position.y, g->pet.scale);
    if (!landing) return std::nullopt;
    // The pause starts before the approach, so a walk that fails also holds off the next attempt
    // for 40 seconds. The landing is worked out earlier because gz refers to e.gaze itself, which
    // clear_gaze acts on.
    e.pounce_pause = now + 40s;
    e.paused_walk.reset();
    clear_gaze(e);
    lively_log()->info("zirla: balzo sul cursore fermo");
    if (std::abs(std::int64_t{g->pet.x} - landing->x) > 2) {
        MoveOutcome o = walk_along(e, floor_leg(g->work, g->pet.height, g->pet.width), landing->x, walk_speed(e));
        if (!o.is(MoveOutcome::Kind::arrived)) return started(step_result(rest_after_move(e, std::move(o))));
    }
    // The cost is charged only once the pet stands at the landing spot; an interrupted approach
    // returned above without it.
    pounce_cost(e.app.state);
    e.last_activity = PetAnim::pounce;
    set_engine_anim(e, PetAnim::pounce, order_of(landing->facing));
    e.mode = Mode::trick;
    e.trick_anim = PetAnim::pounce;
    e.next_step_at = e.now() + Millis(anim_one_shot_ms(e.app.state, PetAnim::pounce)) + 400ms;
    return started(std::nullopt);
}

}  // namespace norvik::pet
