// The engine's watches, each on its own timer: full-screen programs, night
// and sleep, the floor and the monitors, the periodic save, and the place
// the wisp is in when that is not the floor.
#include <algorithm>
#include <charconv>

#include "core/text_util.h"
#include "pet/engine/engine.h"
#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/state_file.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// from_chars accepts no plus sign, so one is stripped first. The whole text must be digits: "+7"
// gives 7, while "", "-1" and "7x" give nothing, as does a number too large for unsigned.
std::optional<unsigned> decimal_part(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    unsigned v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view t) {
    const auto first = t.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = t.find_last_not_of(" \t\r\n\f\v");
    return t.substr(first, last - first + 1);
}

// sleep_idle_minutes × 60 without wrapping for absurd settings.
std::uint64_t minutes_to_seconds(std::uint64_t minutes) {
    return minutes > UINT64_MAX / 60 ? UINT64_MAX : minutes * 60;
}

}  // namespace

// Gives minutes since midnight: " 22:30 " becomes 22 × 60 + 30 = 1350. Blanks are allowed only
// around the whole text, so "22: 30" is refused, and so is "24:00"; single digits pass, "7:5"
// being 425.
std::optional<int> parse_day_time(std::string_view text) {
    text = trim(text);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto h = decimal_part(text.substr(0, colon));
    const auto m = decimal_part(text.substr(colon + 1));
    if (!h || !m || *h >= 24 || *m >= 60) return std::nullopt;
    return static_cast<int>(*h * 60 + *m);
}

// The start belongs to the night and the end doesn't. When the start is later than the end the
// night crosses midnight: with 1380 and 420 (23:00 to 7:00), 1400 and 100 are night, 420 is not.
// Equal or unreadable times mean no night at all.
bool is_night(std::optional<int> start, std::optional<int> end, int minutes) {
    if (!start || !end || *start == *end) return false;
    if (*start < *end) return minutes >= *start && minutes < *end;
    return minutes >= *start || minutes < *end;
}

// Returns true only when it has just hidden the pet; showing it again returns false, so that
// doesn't count as a change that ends a move.
bool fullscreen_watch(Engine& e) {
    e.next_fullscreen_check = e.now() + (e.mode == Mode::asleep ? 5s : 2s);
    if (!e.app.windows.exists(label::wisp)) return false;
    const bool hidden_for_fs = e.app.state.with([](PetState& s) { return s.hidden_for_fullscreen; });
    if (!e.app.desktop.fullscreen_app_active()) {
        // Only a hiding done by this watch is undone here. A pet that was hidden for another
        // reason lacks the flag and stays hidden when the full-screen program goes.
        if (hidden_for_fs) {
            e.app.state.with([](PetState& s) { s.hidden_for_fullscreen = false; });
            set_pet_visible(e.app, true);
        }
        return false;
    }
    // Asked of the window event loop only now: a resting pet's watch wakes
    // no other thread while no full-screen program is there.
    const bool shown = e.app.windows.visible(label::wisp).value_or(false);
    if (!shown || hidden_for_fs) return false;
    engine_log()->info("app a schermo intero: zirla nascosta");
    settle_on_ground(e, "schermo intero");
    set_pet_visible(e.app, false);
    // Raising the token makes it differ from those handed out before, so a pending hide for an
    // older bubble no longer matches. The call below then hides the bubble, unless a newer line
    // has raised the token again in between.
    const std::uint64_t token = e.app.state.with([](PetState& s) { return ++s.bubble_token; });
    e.app.voice.hide_bubble_if_current(token);
    e.app.state.with([](PetState& s) { s.hidden_for_fullscreen = true; });
    return true;
}

// Falling asleep takes two checks: the first lays the pet down, and a later one that finds it
// still lying turns that into sleep. Waking takes one, as soon as sleep_wanted is false.
void night_check(Engine& e, bool moving) {
    const Instant now = e.now();
    e.next_night_check = now + 5s;
    const PetConfig cfg = e.settings();
    const bool night = is_night(parse_day_time(cfg.night_start), parse_day_time(cfg.night_end),
                                e.app.clock.local_minutes());
    const bool touched = e.last_interaction && now - *e.last_interaction < 600s;
    const std::uint64_t idle = user_idle_secs(e);
    // The two reasons are independent. With 10 minutes set, 600 s without user input are enough by
    // day or night, and a setting of 0 turns that rule off. At night the pet wants to sleep at
    // once, unless a gesture on it came less than 600 s ago.
    e.sleep_wanted = (cfg.sleep_idle_minutes > 0 && idle >= minutes_to_seconds(cfg.sleep_idle_minutes)) ||
                     (night && !touched);
    // A moving pet lies down once its move is over.
    if (moving) return;
    if (e.mode == Mode::asleep) {
        if (!e.sleep_wanted) {
            engine_log()->info("zirla: si sveglia");
            e.last_activity = PetAnim::stretch;
            play_once(e, PetAnim::stretch);
        }
        return;
    }
    // A token that is no longer current means that something else has set the animation since, and
    // sleep must not replace it.
    if (!e.sleep_wanted || !anim_token_is(e.app.state, e.anim_token) || pet_busy(e.app)) return;
    const auto [visible, place, anim] =
        e.app.state.with([](PetState& s) { return std::tuple{s.visible, s.place, s.anim}; });
    if (!visible || place.tag != Place::Tag::ground) return;
    if (anim == PetAnim::lie) {
        engine_log()->info("zirla: si addormenta (notte {})", night);
        e.last_activity = PetAnim::sleep;
        // The time spent lying is charged before the state says sleep; otherwise it would earn the
        // sleep rate of 4.0 a minute instead of the resting 0.8.
        update_vitals(e);
        e.anim_token = set_pet_anim(e.app, PetAnim::sleep, FacingOrder::keep, std::nullopt);
        e.mode = Mode::asleep;
    } else {
        e.last_activity = PetAnim::lie;
        hold_anim(e, PetAnim::lie, 10000);
    }
}

// Returns true when it has moved the pet. The centre of the pet decides which monitor it is on, so
// a pet that overlaps a border by less than half isn't treated as lost.
bool floor_and_monitor_check(Engine& e) {
    e.gaze.cached_rect.reset();
    const auto [visible, place, dragging, airborne] = e.app.state.with(
        [](PetState& s) { return std::tuple{s.visible, s.place, s.dragging, s.airborne}; });
    if (!visible) return false;
    const auto monitors = e.app.desktop.monitors();
    auto pet = pet_window_rect(e.app);
    if (!pet) return false;
    PetRect r = *pet;
    if (place.tag == Place::Tag::edge_hidden) {
        // What counts is the part of the pet that is on the screen.
        const std::int32_t shift = r.width - std::min(r.width, round_i32(58.0 * r.scale));
        r.x = place.side == Side::right ? sat_sub(r.x, shift) : sat_add(r.x, shift);
    }
    const std::int64_t cx = std::int64_t{r.x} + r.width / 2;
    const std::int64_t cy = std::int64_t{r.y} + r.height / 2;
    if (monitors.empty()) return false;
    const MonitorAreas* near = nearest_monitor(monitors, cx, cy);
    const Rect& work = near->work;
    const bool inside = std::any_of(monitors.begin(), monitors.end(), [&](const MonitorAreas& m) {
        // The far borders are excluded, so a centre on the seam of two adjoining monitors belongs
        // to one of them.
        return m.monitor.x <= cx && cx < right_of(m.monitor) && m.monitor.y <= cy && cy < bottom_of(m.monitor);
    });
    if (inside) {
        if (place.tag != Place::Tag::ground) return false;
        const std::int32_t floor = floor_line(work, r.height);
        // Differences of up to 2 pixels are tolerated, and a dragged or airborne pet is rightly
        // off the floor, so neither is pulled down.
        if (std::abs(std::int64_t{floor} - r.y) < 3 || dragging || airborne) return false;
        moves_log()->info("pavimento cambiato: la zirla si riappoggia");
        const std::int32_t x = clamp_or_low(r.x, work.x, std::int64_t{right_of(work)} - r.width);
        set_pet_clip(e.app, {x, floor, r.width, r.height}, 0.0, 0.0, r.scale);
        return true;
    }
    moves_log()->warn("zirla fuori da ogni monitor (scollegato o risoluzione cambiata): torna sul principale");
    clear_pet_clip(e.app);
    set_place(e, Place::ground(), "monitor scollegato");
    place_pet_initially(e.app);
    return true;
}

// Runs the watches that are due and returns true when the full-screen or the floor watch has
// hidden or moved the pet. The slack lets a watch that is nearly due share this wake-up; the save
// is tested without it.
bool run_due_watches(Engine& e, bool moving) {
    const auto due = [&e](Instant at) { return e.now() + kWatchSlack >= at; };
    bool changed = false;
    if (due(e.next_fullscreen_check)) changed = fullscreen_watch(e);
    if (due(e.next_night_check)) {
        night_check(e, moving);
        // The call stands on the left of || so that it runs even when the full-screen watch has
        // already reported a change.
        changed = floor_and_monitor_check(e) || changed;
    }
    if (due(e.gaze.next_check)) gaze_check(e);
    if (e.now() >= e.next_save) periodic_save(e);
    return changed;
}

bool keep_watching(Engine& e) {
    // Each watch on its own period, a move or not: a walk takes half a
    // minute, and a full-screen program would wait for its end to be left
    // alone. They run when the earliest is due, as the loop wakes for it, so
    // that they keep sharing their wake-ups once the pet rests. The place
    // watch is not among them: a move watches the window it depends on.
    const Instant earliest =
        std::min({e.next_fullscreen_check, e.next_night_check, e.gaze.next_check, e.next_save});
    if (e.now() < earliest) return true;
    // The answer is inverted: false tells the running move that a watch has hidden or moved the
    // pet under it, so it can't go on from its old position.
    return !run_due_watches(e, true);
}

void periodic_save(Engine& e) {
    e.next_save = e.now() + 300s;
    const auto [dnd, mood, energy] = e.app.state.with([](PetState& s) { return std::tuple{s.dnd, s.mood, s.energy}; });
    // The comparison is with the values last saved, not with those of the last check, so slow
    // drift adds up: with 60.0 saved, 60.6 is skipped and 61.2 is written.
    if (e.saved_dnd == dnd && std::abs(mood - e.saved_mood) < 1.0 && std::abs(energy - e.saved_energy) < 1.0) return;
    save_pet_state(e.app);
    e.saved_dnd = dnd;
    e.saved_mood = mood;
    e.saved_energy = energy;
}

namespace {

// The reason to leave the place now, if any (the exit rules in their order).
std::optional<std::pair<std::string_view, bool>> exit_reason(Engine& e, const Place& place, bool checked) {
    if (pet_busy(e.app)) return std::pair{std::string_view("riordino, chat, domanda, anteprima o concentrazione"), true};
    // Being busy is tested on each call, while the reasons below wait for a round in which
    // place_watch has also checked visibility.
    if (!checked) return std::nullopt;
    if (pet_dnd(e.app.state)) return std::pair{std::string_view("non disturbare"), false};
    if (e.sleep_wanted) return std::pair{std::string_view("sonno"), false};
    const PetConfig cfg = e.settings();
    if (place.hidden() && !cfg.hide_edges) return std::pair{std::string_view("impostazione spenta"), false};
    if (place.tag == Place::Tag::on_window) {
        if (!cfg.climb_windows) return std::pair{std::string_view("impostazione spenta"), false};
        if (e.now() >= e.stay_until) return std::pair{std::string_view("tempo scaduto"), false};
        // When the idle time can't be read, the pet stays where it is.
        if (auto idle = e.app.desktop.user_idle_secs(); idle && *idle >= 60) {
            return std::pair{std::string_view("nessuno al computer"), false};
        }
    }
    return std::nullopt;
}

bool still_shown(Engine& e, std::string_view reason_if_not) {
    if (e.app.windows.visible(label::wisp).value_or(false)) return true;
    settle_on_ground(e, reason_if_not);
    return false;
}

}  // namespace

// Looks first at whether the pet is still shown, then at the window it depends on, and last at the
// general reasons to leave. An empty result means that no leaving move was made or that the pet
// was already settled here.
StepResult place_watch(Engine& e) {
    const Place place = current_place(e.app.state);
    const Instant now = e.now();
    bool checked = false;
    // At a screen edge visibility is asked on every call; elsewhere at most once a second, which
    // also paces the checks that depend on `checked`.
    if (place.tag == Place::Tag::edge_hidden) {
        if (!still_shown(e, "zirla nascosta")) return std::nullopt;
        checked = true;
    } else if (now >= e.next_visibility_check) {
        e.next_visibility_check = now + 1s;
        if (!still_shown(e, "zirla nascosta")) return std::nullopt;
        checked = true;
    }

    if (place.tag == Place::Tag::on_window) {
        if (now >= e.next_window_check) {
            e.next_window_check = now + 250ms;
            perch_check(e);
            // perch_check may itself have ended the stay; the place read at the top is then out of
            // date and nothing below applies.
            if (current_place(e.app.state) != place) return std::nullopt;
        }
        if (checked && e.perch) {
            const auto front = e.app.desktop.foreground_window();
            if (front && front->id == e.perch->id && !front->fullscreen) {
                e.perch->grace.reset();
            } else if (!e.perch->grace) {
                // The first check that finds another window in front only starts a wait of 3 to 10
                // s. If the pet's window is in front again at a check before the descent, the wait
                // is cancelled and a later loss draws a new one.
                e.perch->grace = now + e.draw.duration(3s, 10s);
            } else if (now >= *e.perch->grace) {
                return step_result(descend_from_window(e, "la finestra non è più in primo piano", false));
            }
        }
    } else if (place.tag == Place::Tag::behind_window) {
        if (now >= e.next_window_check) {
            e.next_window_check = now + 250ms;
            ++e.window_queries;
            const auto w = e.app.desktop.window_by_id(e.spot.id);
            bool fine = w && e.spot.side;
            if (fine) {
                const Rect& r = w->rect;
                const std::int32_t edge = *e.spot.side == Side::left ? r.x : right_of(r);
                // The window may drift by at most 2 pixels from where it was when the spot was
                // taken: x from 100 to 102 is fine, 103 is not. Its bottom must also still reach
                // the work area's, less 2 pixels, or the pet would show beneath it.
                fine = std::abs(std::int64_t{r.x} - e.spot.window.x) < 3 &&
                       std::abs(std::int64_t{r.y} - e.spot.window.y) < 3 &&
                       std::abs(std::int64_t{edge} - e.spot.edge_x) < 3 &&
                       std::int64_t{bottom_of(r)} >= std::int64_t{bottom_of(e.spot.work)} - 2;
            }
            if (!fine) return step_result(come_out_from_behind(e, "finestra spostata, chiusa o ridimensionata", false));
        }
        if (checked) {
            const auto front = e.app.desktop.foreground_window();
            // Unlike on a window, there is no grace period here: the first check without this
            // window in front brings the pet out.
            if (!front || front->fullscreen || front->id != e.spot.id) {
                return step_result(come_out_from_behind(e, "la finestra non è più in primo piano", false));
            }
        }
    }
    if (auto reason = exit_reason(e, place, checked)) {
        return step_result(leave_place(e, reason->first, reason->second));
    }
    return std::nullopt;
}

}  // namespace norvik::pet
