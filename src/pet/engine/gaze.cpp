// The cursor gaze: the wisp follows the pointer with its eyes while it rests
// and the pointer is near, and turns round when the pointer passes behind it.
#include <cmath>

#include "pet/engine/engine.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

bool resting_anim(PetAnim a) { return a == PetAnim::idle || a == PetAnim::sit || a == PetAnim::lie; }

}  // namespace

// A token unlike the engine's own means that an animation ordered elsewhere has not been adopted
// yet, so the gaze waits. The idle time is asked last, once the other conditions hold.
bool gaze_allowed(Engine& e) {
    if (e.mode != Mode::holding || e.sleep_wanted) return false;
    const auto s = e.app.state.with([](PetState& p) {
        struct {
            std::uint64_t token;
            bool visible, hidden_fs;
            PetAnim anim;
            Place place;
        } out{p.anim_token, p.visible, p.hidden_for_fullscreen, p.anim, p.place};
        return out;
    });
    if (s.token != e.anim_token || !s.visible || s.hidden_fs || !resting_anim(s.anim)) return false;
    if (s.place.tag != Place::Tag::ground && s.place.tag != Place::Tag::on_window) return false;
    if (pet_busy(e.app)) return false;
    return user_idle_secs(e) < 60;
}

// Returns early when no point was sent, so callers can repeat it on every pass without another
// pet_look_at.
void clear_gaze(Engine& e) {
    if (!e.gaze.point) return;
    e.gaze.point.reset();
    pet_look_at(e.app, std::nullopt);
}

void gaze_check(Engine& e) {
    const Instant now = e.now();
    e.gaze.next_check = now + 1s;
    if (!gaze_allowed(e)) {
        clear_gaze(e);
        e.gaze.sample_time.reset();
        e.gaze.cached_rect.reset();
        return;
    }
    const auto cursor = e.app.desktop.cursor_position();
    // The window rectangle is kept for 5 s, or until the animation token changes.
    if (!e.gaze.cached_rect || now - e.gaze.cached_rect->at >= 5s || e.gaze.cached_rect->token != e.anim_token) {
        e.gaze.cached_rect.reset();
        if (auto r = pet_window_rect(e.app)) e.gaze.cached_rect = GazeMemory::CachedRect{*r, e.anim_token, now};
    }
    if (!cursor || !e.gaze.cached_rect) {
        clear_gaze(e);
        return;
    }
    const PetRect& rect = e.gaze.cached_rect->rect;
    const auto [facing, anim] = e.app.state.with([](PetState& p) { return std::pair{p.facing, p.anim}; });
    const double hx = facing == Facing::right ? 131.0 : 29.0;
    const double hy = 110.0;
    // Screen pixels become the pet's unscaled units: with scale 2 and the window at x 100, a
    // cursor at 300 gives cx 100. The floor of 0.1 prevents a division by zero.
    const double k = std::max(rect.scale, 0.1);
    const double cx = (cursor->x - static_cast<double>(rect.x)) / k;
    const double cy = (cursor->y - static_cast<double>(rect.y)) / k;
    const double d = std::hypot(cx - hx, cy - hy);

    const std::int64_t tolerance = round_i32(4.0 * rect.dpi);
    // The reference position moves only when the tolerance is exceeded, so slow drift adds up: at
    // dpi 1, steps of 1 px count as movement on the fifth.
    const bool still = e.gaze.sample_time && std::abs(std::int64_t{cursor->x} - e.gaze.position.x) <= tolerance &&
                       std::abs(std::int64_t{cursor->y} - e.gaze.position.y) <= tolerance;
    if (!still) {
        e.gaze.last_moved = now;
        e.gaze.position = *cursor;
    }
    e.gaze.sample_time = now;

    const double distance = d * rect.scale / std::max(rect.dpi, 0.1);
    e.gaze.near = distance <= 300.0;
    if (e.gaze.near) {
        const bool same = e.gaze.point && std::hypot(cx - e.gaze.point->first, cy - e.gaze.point->second) < 2.0;
        if (!same) {
            e.gaze.point = std::pair{cx, cy};
            pet_look_at(e.app, e.gaze.point);
        }
        // The gap from 70 to 90 stops a cursor near the middle from turning the pet back and
        // forth.
        const bool behind = (facing == Facing::left && cx > 90.0) || (facing == Facing::right && cx < 70.0);
        if (behind && (anim == PetAnim::idle || anim == PetAnim::sit) && now - e.gaze.last_turn >= 4s) {
            e.gaze.last_turn = now;
            update_vitals(e);
            // Keeping the returned token stops behaviour_decision from taking this turn for an
            // animation ordered elsewhere.
            e.anim_token = set_pet_anim(e.app, anim, order_of(opposite(facing)), std::nullopt);
        }
    } else {
        clear_gaze(e);
    }
    // Between 300 and 600 the gaze is off but still checked quickly, so an approaching cursor is
    // noticed soon.
    if (now - e.gaze.last_moved < 3s && distance <= 600.0) e.gaze.next_check = now + 125ms;
}

}  // namespace norvik::pet
