#include "pet/window_ops.h"

#include <cmath>

#include "core/log.h"
#include "pet/loggers.h"

namespace norvik::pet {
// `target` names the logger, so the warning appears under the caller's own log name.
void warn_event_not_sent(std::string_view target, std::string_view event, std::string_view error) {
    log::get(target)->warn("evento {} non inviato: {}", event, error);
}

void move_chat_window(PetApp& app, std::string_view label, std::int32_t x, std::int32_t y) {
    if (auto r = app.windows.move(label, x, y); !r) {
        log::get("norvik_lib::chat")->warn("set_position di {}: {}", label, r.error());
    }
}

double size_scale(PetSize size) {
    switch (size) {
        case PetSize::piccola: return 0.6;
        case PetSize::grande: return 1.0;
        case PetSize::normale: return 0.75;
    }
    // Reached by a value that none of the cases names; it gets the same scale as `normale`.
    return 0.75;
}

bool move_pet_window(PetApp& app, std::string_view label, std::int32_t x, std::int32_t y) {
    auto r = app.windows.move(label, x, y);
    if (!r) {
        pet_state_log()->warn("set_position di {}: {}", label, r.error());
        return false;
    }
    return true;
}

// The stored `visible` changes only when the window call succeeds, but the pages get an event
// either way.
void set_pet_visible(PetApp& app, bool visible) {
    auto done = visible ? app.windows.show(label::wisp) : app.windows.hide(label::wisp);
    bool reached = visible;
    if (!done) {
        pet_state_log()->warn("{} zirla: {}", visible ? "show" : "hide", done.error());
        // The pages hear the state the window is in, not the one asked for.
        reached = app.windows.visible(label::wisp).value_or(pet_visible(app.state));
    } else {
        // Old value read and new one written in a single `with` call; the old one serves only the
        // log line.
        const bool before = app.state.with([&](PetState& s) {
            const bool was = s.visible;
            s.visible = visible;
            return was;
        });
        log::get("norvik_lib::desktop::windows")
            ->info("finestra {} {}: {}; vista web visibile prima {}", label::wisp, visible ? "mostrata" : "nascosta",
                   app.windows.describe_native(label::wisp), before ? "sì" : "no");
    }
    if (auto sent = app.windows.emit("wisp://visible", {{"visible", reached}}); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://visible", sent.error());
    }
}

bool apply_pet_size(PetApp& app, double scale) {
    const auto pet = pet_window_rect(app);
    if (!pet) return false;
    const auto work = work_area_under(app, pet->rect());
    if (!work) return false;
    // Rounds twice, first to whole logical pixels, then to physical ones: a skin side of 200 at
    // scale 0.75 gives 150, and at dpi 1.5 that is 225.
    auto physical = [&](double skin) {
        const double v = std::round(std::round(skin * scale) * pet->dpi);
        return saturate_i32(std::clamp(v, 0.0, 4294967295.0));
    };
    const std::int32_t w = physical(kSkinWidth);
    const std::int32_t h = physical(kSkinHeight);
    // Already the right size: success without a resize or a move.
    if (w == pet->width && h == pet->height) return true;
    if (auto r = app.windows.resize(label::wisp, w, h); !r) {
        pet_state_log()->warn("dimensione della zirla: {}", r.error());
        return false;
    }
    // The sums are done in 64 bits so that coordinates near the 32-bit limits cannot overflow. A
    // pet at x 100, 200 wide, has its centre at 200; at a new width of 150 it moves to x 125.
    const std::int64_t centre = std::int64_t{pet->x} + pet->width / 2;
    const std::int32_t x = clamp_or_low(centre - w / 2, work->x, std::int64_t{right_of(*work)} - w);
    const std::int32_t y = clamp_or_low(std::int64_t{pet->y} + pet->height - h, work->y,
                                        std::int64_t{bottom_of(*work)} - h);
    pet_state_log()->info("zirla: dimensione {} ({}x{} px)", scale, w, h);
    return move_pet_window(app, label::wisp, x, y);
}

void place_pet_initially(PetApp& app) {
    const auto monitors = app.desktop.monitors();
    const MonitorAreas* chosen = nullptr;
    // The monitor whose origin is (0, 0) counts as the primary one; without such a monitor the
    // first in the list is taken.
    for (const auto& m : monitors) {
        if (m.monitor.x == 0 && m.monitor.y == 0) {
            chosen = &m;
            break;
        }
    }
    if (!chosen && !monitors.empty()) chosen = &monitors.front();
    const auto size = app.windows.geometry(label::wisp);
    if (!chosen || !size) {
        pet_state_log()->warn("area di lavoro non disponibile: la zirla resta dove l'ha messa il sistema");
        return;
    }
    const Rect& a = chosen->work;
    const std::int32_t w = size->width, h = size->height;
    // Puts the pet's centre, not its left edge, at three quarters: with a work area from 0 to 1920
    // and a pet 200 wide, x is 1440 - 100 = 1340.
    const std::int32_t x =
        clamp_or_low(std::int64_t{a.x} - w / 2 + (3 * std::int64_t{a.width}) / 4, a.x, std::int64_t{a.x} + a.width - w);
    const std::int32_t y = saturate_i32(std::int64_t{a.y} + a.height - h);
    pet_state_log()->info("zirla in ({}, {}), {}x{} px, area di lavoro {}", x, y, w, h, platform::to_string(a));
    move_pet_window(app, label::wisp, x, y);
}

std::uint64_t set_pet_anim(PetApp& app, PetAnim anim, FacingOrder facing, std::optional<double> speed_px_s) {
    Facing now = Facing::right;
    // Animation, facing and token change in one `with` call, so the returned token belongs to
    // exactly this order. With `keep`, `now` picks up the stored facing, and the page still
    // receives a definite direction.
    const std::uint64_t token = app.state.with([&](PetState& s) {
        s.anim = anim;
        if (facing != FacingOrder::keep) s.facing = facing == FacingOrder::left ? Facing::left : Facing::right;
        now = s.facing;
        return ++s.anim_token;
    });
    if (speed_px_s) {
        pet_state_log()->debug("anim {} {} {} px/s", anim_log_name(anim), now == Facing::left ? "Left" : "Right",
                               *speed_px_s);
    } else {
        pet_state_log()->debug("anim {} {}", anim_log_name(anim), now == Facing::left ? "Left" : "Right");
    }
    nlohmann::json payload = {{"anim", anim_name(anim)}, {"facing", facing_name(now)}, {"speed_px_s", nullptr}};
    // JSON has no infinity or NaN, so such a speed stays null, like an absent one.
    if (speed_px_s && std::isfinite(*speed_px_s)) payload["speed_px_s"] = *speed_px_s;
    if (auto sent = app.windows.emit("wisp://anim", payload); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://anim", sent.error());
    }
    return token;
}

void pet_look_at(PetApp& app, std::optional<std::pair<double, double>> at) {
    nlohmann::json payload = {{"at", nullptr}};
    // Becomes a two-element array, x then y; null means no gaze point.
    if (at) payload["at"] = {at->first, at->second};
    if (auto sent = app.windows.emit("wisp://look", payload); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://look", sent.error());
    }
}

// With scale 1.5, a window at x -60, 300 wide, and a left edge at 0 has 60 physical pixels hidden,
// so the left clip is 40. The limit is 300 / 1.5 - 24 = 176: at least 24 skin pixels stay in view
// if the window is that wide. The floor of 0.1 on the scale prevents a division by zero.
PetClip clip_for_edge(std::int32_t x, std::int32_t width, std::int32_t edge, bool hide_left, double scale) {
    const double s = std::max(scale, 0.1);
    const double w = std::max(width, 0);
    const double maxclip = std::max(w / s - 24.0, 0.0);
    if (hide_left) {
        const double hidden = std::clamp(static_cast<double>(std::int64_t{edge} - x), 0.0, w);
        return {std::min(hidden / s, maxclip), 0.0};
    }
    const double hidden = std::clamp(static_cast<double>(std::int64_t{x} + width - edge), 0.0, w);
    return {0.0, std::min(hidden / s, maxclip)};
}

bool set_pet_clip(PetApp& app, const Rect& rect, double left, double right, double scale) {
    const double s = std::max(scale, 0.1);
    const double maxclip = std::max(rect.width / s - 24.0, 0.0);
    auto non_negative = [](double v) { return std::isnan(v) || v < 0.0 ? 0.0 : v; };
    const double l = std::min(non_negative(left), maxclip);
    // The left clip is served first and the right one gets what remains of the limit: with a limit
    // of 176, 100 and 100 become 100 and 76.
    const double r = std::min(non_negative(right), std::max(maxclip - l, 0.0));
    const std::int32_t lp = round_i32(s * l), rp = round_i32(s * r);
    const std::int32_t real_x = sat_add(rect.x, lp);
    // Never below one pixel, even when `rect` has no width.
    const std::int32_t real_w = std::max(saturate_i32(std::int64_t{rect.width} - lp - rp), 1);
    const PetClip wanted{l, r};
    // Compared after limiting, so two requests cut down to the same clip count as equal and need
    // only a move.
    if (app.state.with([](PetState& st) { return st.clip; }) == wanted) {
        return move_pet_window(app, label::wisp, real_x, rect.y);
    }
    if (auto sized = app.windows.resize(label::wisp, real_w, rect.height); !sized) {
        pet_state_log()->warn("ritaglio della zirla: {}", sized.error());
        return false;
    }
    const bool moved = move_pet_window(app, label::wisp, real_x, rect.y);
    // Stored only once the resize was accepted: after a refusal the old clip stays, and the next
    // call tries the resize again. A failed move does not hold it back, since the window already
    // has its new width.
    app.state.with([&](PetState& st) { st.clip = wanted; });
    pet_state_log()->debug("ritaglio {}/{}", l, r);
    if (auto sent = app.windows.emit("wisp://clip", {{"left", l}, {"right", r}}); !sent) {
        warn_event_not_sent("norvik_lib::pet_state", "wisp://clip", sent.error());
    }
    return moved;
}

// Uses the settled place rather than `geometry`, which answers with what the last requests asked
// for.
std::optional<Rect> pet_outer_rect(PetApp& app) { return app.windows.settled_geometry(label::wisp); }

}  // namespace norvik::pet
