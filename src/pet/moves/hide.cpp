// Hiding: walking out past a screen edge until only a sliver shows, standing
// clipped beside another window's edge, and the ways back out. The pet window
// is always on top, so hiding is drawn by narrowing the window (the clip).
#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// After a way out: idle a little, or show again what another part of the
// program ordered meanwhile.
void after_exit(Engine& e, const std::optional<PetAnim>& elsewhere) {
    // The argument is the animation found before the way out began; showing it again keeps the
    // exit from overriding an order given elsewhere.
    if (!elsewhere) {
        hold_anim(e, PetAnim::idle, static_cast<std::uint64_t>(e.draw.integer(2000, 4000)));
    } else {
        set_pet_anim(e.app, *elsewhere, FacingOrder::keep, std::nullopt);
    }
}

// Zero cuts on both sides show the whole pet while the window's position stays the same.
void reset_clip_keeping_rect(Engine& e) {
    if (const auto p = pet_window_rect(e.app)) set_pet_clip(e.app, p->rect(), 0.0, 0.0, p->scale);
}

// The end of a way out: a walk that was cut short settles the pet, one that
// arrived leaves it whole on the floor; a message that interrupted it goes
// back to the loop.
MoveOutcome finish_exit(Engine& e, MoveOutcome walked, std::string_view reason,
                        const std::optional<PetAnim>& elsewhere) {
    // The interrupted outcome goes back untouched, because it may carry the message that the
    // caller still has to handle.
    if (walked.is(MoveOutcome::Kind::interrupted)) return walked;
    if (!walked.is(MoveOutcome::Kind::arrived)) {
        settle_on_ground(e, reason);
        return MoveOutcome::done();
    }
    reset_clip_keeping_rect(e);
    set_place(e, Place::ground(), reason);
    after_exit(e, elsewhere);
    return MoveOutcome::done();
}

}  // namespace

// Walks fully out of sight, then creeps back until a sliver shows. Refusals come before any change
// to the pet's place, so the caller can simply choose something else.
MoveOutcome hide_at_edge(Engine& e, std::optional<Side> wanted) {
    if (!e.settings().hide_edges) return MoveOutcome::refused();
    const auto g = pet_geometry(e.app);
    if (!g) return MoveOutcome::refused();
    const PetRect& p = g->pet;
    const Rect& work = g->work;
    if (!on_floor(work, p.y, p.height)) return MoveOutcome::refused();
    const auto monitors = e.app.desktop.monitors();
    const Rect monitor = monitor_of_work(work, monitors).monitor;
    const bool left_continues = adjacent_monitor(monitor, false, monitors).has_value();
    const bool right_continues = adjacent_monitor(monitor, true, monitors).has_value();
    Side side;
    if (wanted) {
        // A side where another monitor continues cannot hide the pet, because walking out there
        // would bring it into view next door.
        if (*wanted == Side::left ? left_continues : right_continues) return MoveOutcome::refused();
        side = *wanted;
    } else {
        const std::int64_t centre = std::int64_t{p.x} + p.width / 2;
        // With an area from 0 to 1920 and the centre at 1200, 720 pixels remain to the right
        // against 1200 to the left, so right is nearer. An exact tie goes left.
        const Side nearer = right_of(work) - centre < centre - work.x ? Side::right : Side::left;
        const Side farther = nearer == Side::left ? Side::right : Side::left;
        const bool near_continues = nearer == Side::left ? left_continues : right_continues;
        const bool far_continues = nearer == Side::left ? right_continues : left_continues;
        if (near_continues && far_continues) return MoveOutcome::refused();
        if (near_continues) side = farther;
        else if (far_continues) side = nearer;
        else side = e.draw.chance(0.7) ? nearer : farther;
    }
    moves_log()->info("zirla: va a nascondersi al bordo {}", side_name(side));
    // Set before the walk, so that an interrupted entry is already known as edge_hidden and
    // abort_entering can lead the pet back out through leave_place.
    set_place(e, Place::edge_hidden(side), "verso il bordo");

    WalkLeg leg;
    leg.row_y = floor_line(work, p.height);
    // The limits reach one whole pet width beyond each side, unlike an ordinary floor leg, or the
    // pet could not leave the area at all.
    leg.min_x = sat_sub(work.x, p.width);
    leg.max_x = right_of(work);
    leg.clip_work = work;
    leg.clip_mode = e.edge_overhang_allowed ? ClipMode::none : ClipMode::work_edges;
    const std::int32_t out = side == Side::right ? right_of(work) : sat_sub(work.x, p.width);
    MoveOutcome walked = walk_along(e, leg, out, walk_speed(e));
    if (!walked.is(MoveOutcome::Kind::arrived)) return abort_entering(e, std::move(walked));
    if (e.edge_overhang_allowed) {
        const auto real = pet_outer_rect(e.app);
        // If the window does not really stand where it was sent, the system has pulled it back.
        // The flag lives in the engine, so later hides and the way out use the clip as well.
        if (real && std::abs(std::int64_t{real->x} - out) > 2) {
            moves_log()->warn("il sistema riporta la zirla dentro lo schermo: ai bordi si usa il ritaglio");
            e.edge_overhang_allowed = false;
        }
    }
    // Chosen again because the check above may just have changed the flag.
    leg.clip_mode = e.edge_overhang_allowed ? ClipMode::none : ClipMode::work_edges;
    const std::int32_t peek = std::min(p.width, round_i32(58.0 * p.scale));
    // For an area from 0 to 1920 and a pet 100 wide at scale 1, x is 1862 on the right and -42 on
    // the left; both leave 58 pixels in view.
    const std::int32_t back = side == Side::right ? sat_sub(right_of(work), peek) : sat_add(sat_sub(work.x, p.width), peek);
    walked = walk_along(e, leg, back, 30.0);
    if (!walked.is(MoveOutcome::Kind::arrived)) return abort_entering(e, std::move(walked));
    moves_log()->info("zirla: nascosta al bordo {}, sbircia", side_name(side));
    const Instant now = e.now();
    e.stay_until = now + e.draw.duration(25s, 75s);
    e.next_peek = now + e.draw.duration(5s, 12s);
    // The pet faces back into the screen, away from the edge it hides behind.
    set_engine_anim(e, PetAnim::peek, side == Side::right ? FacingOrder::left : FacingOrder::right);
    e.mode = Mode::holding;
    e.next_step_at = std::min(e.stay_until, e.next_peek);
    return MoveOutcome::done();
}

// Puts the pet so that the given width, times the scale, shows past the window's edge, and cuts
// off the rest. With the edge at 800, a pet 100 wide and 40 to show, x is 740 on the right side
// and 760 on the left.
void place_at_window_edge(Engine& e, std::int32_t edge_x, Side side, double visible, Facing facing, PetAnim anim) {
    if (const auto g = pet_geometry(e.app)) {
        const PetRect& p = g->pet;
        const std::int32_t v = round_i32(p.scale * visible);
        const std::int32_t x = side == Side::right ? saturate_i32(std::int64_t{edge_x} + v - p.width)
                                                   : sat_sub(edge_x, v);
        const PetClip clip = clip_for_edge(x, p.width, edge_x, side == Side::right, p.scale);
        set_pet_clip(e.app, {x, p.y, p.width, p.height}, clip.left, clip.right, p.scale);
    }
    update_vitals(e);
    // Keeping the token lets later checks tell whether this animation is still the engine's own.
    e.anim_token = set_pet_anim(e.app, anim, order_of(facing), std::nullopt);
}

MoveOutcome come_out_of_edge(Engine& e, Side side, std::string_view reason, bool hurried) {
    const auto g = pet_geometry(e.app);
    if (!g) {
        settle_on_ground(e, reason);
        return MoveOutcome::done();
    }
    moves_log()->info("zirla: esce dal bordo ({})", reason);
    // Read before the walk and passed on to finish_exit, which shows it only once the pet is out.
    const auto elsewhere = anim_set_elsewhere(e);
    const PetRect& p = g->pet;
    const Rect& work = g->work;
    if (p.x < work.x || right_of(work) < std::int64_t{p.x} + p.width) {
        // One and a half pet widths inwards: a pet 100 wide at 1862 heads for 1712. The clamp
        // below makes sure the walk ends inside the area.
        const std::int32_t shift = p.width + p.width / 2;
        const std::int64_t target = side == Side::right ? std::int64_t{p.x} - shift : std::int64_t{p.x} + shift;
        WalkLeg leg;
        leg.queue_messages = true;
        leg.row_y = floor_line(work, p.height);
        leg.min_x = sat_sub(work.x, p.width);
        leg.max_x = right_of(work);
        leg.clip_work = work;
        leg.clip_mode = e.edge_overhang_allowed ? ClipMode::none : ClipMode::work_edges;
        return finish_exit(e,
                           walk_along(e, leg, clamp_or_low(target, work.x, std::int64_t{right_of(work)} - p.width),
                                      hurried ? kHurriedSpeed : walk_speed(e)),
                           reason, elsewhere);
    }
    // A pet that is already wholly inside has nothing to walk, so it goes through the same ending
    // as if it had just arrived.
    return finish_exit(e, MoveOutcome::arrived(), reason, elsewhere);
}

// Needs the remembered side and edge of the window; without them there is no way to tell where to
// step out, and the pet is settled on the ground instead.
MoveOutcome come_out_from_behind(Engine& e, std::string_view reason, bool hurried) {
    const auto g = pet_geometry(e.app);
    if (!e.spot.side || !g) {
        settle_on_ground(e, reason);
        return MoveOutcome::done();
    }
    moves_log()->info("zirla: esce da dietro la finestra ({})", reason);
    const auto elsewhere = anim_set_elsewhere(e);
    e.peeking = false;
    const PetRect& p = g->pet;
    const Rect& work = g->work;
    const Side side = *e.spot.side;
    const std::int32_t gap = round_i32(12.0 * p.scale);
    // The target clears the edge by 12 scaled pixels. With the edge at 800 and a pet 100 wide at
    // scale 1, that is 812 on the right or 688 on the left.
    const std::int64_t wanted = side == Side::right ? std::int64_t{e.spot.edge_x} + gap
                                                    : std::int64_t{e.spot.edge_x} - p.width - gap;
    const std::int32_t target = clamp_or_low(wanted, work.x, std::int64_t{right_of(work)} - p.width);
    WalkLeg leg;
    leg.queue_messages = true;
    // The cut follows the window's edge during the walk, so the pet comes into view bit by bit as
    // it passes it.
    leg.clip_mode = ClipMode::one_edge;
    leg.clip_side = side;
    leg.clip_edge = e.spot.edge_x;
    leg.row_y = p.y;
    // The pet may stand on either side of the target, so the limits are sorted; they allow exactly
    // the stretch between the two.
    leg.min_x = std::min(p.x, target);
    leg.max_x = std::max(p.x, target);
    return finish_exit(e, walk_along(e, leg, target, hurried ? kHurriedSpeed : walk_speed(e)), reason, elsewhere);
}

// Picks the way out that fits the current place. A pet on the ground has nothing to leave and
// counts as done.
MoveOutcome leave_place(Engine& e, std::string_view reason, bool hurried) {
    const Place place = current_place(e.app.state);
    switch (place.tag) {
        case Place::Tag::on_window: return descend_from_window(e, reason, hurried);
        case Place::Tag::edge_hidden: return come_out_of_edge(e, place.side, reason, hurried);
        case Place::Tag::behind_window: return come_out_from_behind(e, reason, hurried);
        case Place::Tag::ground: break;
    }
    return MoveOutcome::done();
}

MoveOutcome abort_entering(Engine& e, MoveOutcome outcome) {
    // A new drag must reach the caller at once, since the user is already holding the pet; walking
    // it out first would pull against the hand.
    if (outcome.is(MoveOutcome::Kind::interrupted) && outcome.msg && outcome.msg->is(PetInputKind::drag_start)) {
        return outcome;
    }
    moves_log()->info("zirla: ingresso nel nascondiglio interrotto");
    // The message goes to the front of the queue, ahead of those already waiting, and is dealt
    // with after the pet has come out.
    if (outcome.msg) e.postponed.push_front(std::move(*outcome.msg));
    if (current_place(e.app.state).tag == Place::Tag::ground) return MoveOutcome::done();
    // The way back out is hurried, as the pet is only partly hidden and something else is waiting
    // or has gone wrong.
    return leave_place(e, "ingresso interrotto", true);
}

}  // namespace norvik::pet
