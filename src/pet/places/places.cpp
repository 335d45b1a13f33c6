// The engine's side of the pet's places: the one writer of the place, the
// checks that keep a place valid while the desktop changes, and the ways
// back to the floor.
#include "pet/engine/engine.h"
#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// Compares positions only, so a resize alone does not count. A shift of 2 pixels on either axis is
// tolerated: x 100 to 102 is still, 103 has moved. Widening to 64 bits keeps the subtraction from
// overflowing.
bool moved(const Rect& now, const Rect& recorded) {
    return std::abs(std::int64_t{now.x} - recorded.x) > 2 || std::abs(std::int64_t{now.y} - recorded.y) > 2;
}

}  // namespace

// The old place is taken out in the same state access that stores the new one, since the log and
// the two pauses below depend on what was left.
void set_place(Engine& e, Place place, std::string_view reason) {
    const Place old = e.app.state.with([&](PetState& s) { return std::exchange(s.place, place); });
    const Instant now = e.now();
    if (!(old == place)) {
        moves_log()->info("place {} ({}); chiamate alle API delle finestre nel posto precedente: {}", describe(place),
                          reason, e.window_queries);
        e.window_queries = 0;
        if (old.hidden()) e.no_hide_until = now + 90s;
        if (old.tag == Place::Tag::on_window) e.no_climb_until = now + 60s;
    }
    if (place.tag == Place::Tag::ground) {
        e.perch.reset();
        e.spot.side.reset();
        e.peeking = false;
    }
    e.next_window_check = now + 100ms;
}

// Tells whether a watched window no longer fits the pet's place; one that cannot be found counts
// as changed. The position and top watches compare with `recorded`, the side ones with `expected`,
// and any other kind reports no change once the window is found.
bool window_changed(Engine& e, WindowId id, std::uint8_t watch_kind, const Rect& recorded, const Rect& expected,
                    std::int32_t edge_x, std::int32_t pet_x, std::int32_t pet_width) {
    ++e.window_queries;
    if ((id >> 32) == 0) return true;
    const auto w = e.app.desktop.window_by_id(id);
    if (!w) return true;
    const Rect& r = w->rect;
    switch (watch_kind) {
        case watch::position: return moved(r, recorded);
        case watch::top: {
            if (moved(r, recorded)) return true;
            const std::int64_t centre = std::int64_t{pet_x} + pet_width / 2;
            return centre < r.x || centre >= right_of(r);
        }
        case watch::beside_left:
        case watch::beside_right: {
            if (moved(r, expected)) return true;
            const std::int32_t edge = watch_kind == watch::beside_left ? r.x : right_of(r);
            if (std::abs(std::int64_t{edge} - edge_x) > 2) return true;
            // Only a bottom edge that rose counts: from 800, 798 still passes and 797 does not.
            return std::int64_t{bottom_of(r)} < std::int64_t{bottom_of(recorded)} - 2;
        }
        default: return false;
    }
}

// Without readable geometry the window stays where it is, but the place still becomes ground.
void settle_on_ground(Engine& e, std::string_view reason) {
    const auto [place, clip] = e.app.state.with([](PetState& s) { return std::pair{s.place, s.clip}; });
    // Being on the ground is not enough to stop here: a clip left over must still be cleared.
    if (place.tag == Place::Tag::ground && clip.empty()) return;
    if (const auto g = pet_geometry(e.app)) {
        const PetRect& p = g->pet;
        const std::int32_t x = clamp_or_low(p.x, g->work.x, std::int64_t{right_of(g->work)} - p.width);
        set_pet_clip(e.app, {x, floor_line(g->work, p.height), p.width, p.height}, 0.0, 0.0, p.scale);
    }
    set_place(e, Place::ground(), reason);
}

std::optional<PetGeometry> settle_on_monitor_floor(Engine& e) {
    auto g = pet_geometry(e.app);
    if (!g) return std::nullopt;
    const std::int32_t floor = floor_line(g->work, g->pet.height);
    if (g->pet.y != floor) {
        moves_log()->debug("monitor nuovo: la zirla si riappoggia ({} → {})", g->pet.y, floor);
        const PetClip clip = e.app.state.with([](PetState& s) { return s.clip; });
        set_pet_clip(e.app, {g->pet.x, floor, g->pet.width, g->pet.height}, clip.left, clip.right, g->pet.scale);
        g->pet.y = floor;
    }
    return g;
}

void perch_check(Engine& e) {
    if (!e.perch) return;
    ++e.window_queries;
    const auto w = e.app.desktop.window_by_id(e.perch->id);
    if (w && w->rect == e.perch->now) return;
    const auto g = pet_geometry(e.app);
    if (!g) return;
    const PetRect& p = g->pet;
    const Rect& work = g->work;
    bool keep = false;
    if (w) {
        const Rect& r = w->rect;
        const std::int64_t centre = std::int64_t{p.x} + p.width / 2;
        const auto [left_end, right_end, room] = top_span(r, work, p);
        // Measured from where the window stood at the climb, not at the last check, so slow drift
        // adds up: two shifts of 2 pixels the same way make 4 and end the perch.
        keep = std::abs(std::int64_t{r.x} - e.perch->at_climb.x) < 3 &&
               std::abs(std::int64_t{r.y} - e.perch->at_climb.y) < 3 && centre >= r.x && centre < right_of(r) && room;
        if (keep) {
            // The window may have been resized in place, so the span and the standing height
            // follow its new rectangle.
            e.perch->now = r;
            e.perch->left_end = saturate_i32(left_end);
            e.perch->right_end = saturate_i32(right_end);
            e.perch->stand_y = sat_sub(r.y, p.height);
        }
    }
    if (keep) return;
    // This clears e.perch, so nothing after it may read the perch. The drop's move, if there is
    // one, then goes ahead of those already postponed.
    set_place(e, Place::ground(), "finestra spostata, chiusa, minimizzata o ridimensionata");
    if (auto m = step_result(drop_pet(e, 0.0, 0.0, pet_busy(e.app), std::nullopt))) e.postponed.push_front(std::move(*m));
}

}  // namespace norvik::pet
