// Dragging and throwing: the page starts the system's window drag; the
// engine watches the window until the user lets go, estimates the release
// velocity and lets the pet fall under gravity, bouncing off the sides of the
// work area, until it lands.
#include <cmath>

#include "pet/loggers.h"
#include "pet/moves/moves.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

// Times are gathered in seconds and turned into milliseconds only in the text. The mean divides by
// at least one, so a fall that ends before its first counted frame still prints zeros.
struct FrameStats {
    double total = 0.0;
    double longest = 0.0;
    std::uint32_t frames = 0;
    std::uint32_t late = 0;

    std::string text() const {
        const double mean = total / std::max<std::uint32_t>(frames, 1) * 1000.0;
        return fmt::format("{} fotogrammi in {} ms, intervallo medio {:.1f} ms, massimo {:.1f} ms, {} in ritardo",
                           frames, static_cast<std::int64_t>(total * 1000.0), mean, longest * 1000.0, late);
    }
};

}  // namespace

// Average velocity in pixels per second over the last tenth of a second before reference, from the
// oldest and newest samples in that window. Moving from x 100 to x 180 in 0.08 s gives 1000. A
// hand that stops before letting go therefore lowers the result.
std::pair<double, double> release_velocity(const std::deque<DragSample>& samples, double reference) {
    const DragSample* oldest = nullptr;
    const DragSample* newest = nullptr;
    for (const auto& s : samples) {
        // Sample times and reference must share one origin; drag_pet counts both in seconds from
        // the start of the drag.
        if (s.t > reference || reference - s.t > 0.1) continue;
        if (!oldest || s.t < oldest->t) oldest = &s;
        if (!newest || s.t >= newest->t) newest = &s;
    }
    // Two samples less than 20 ms apart would turn a pixel of jitter into a large speed, so they
    // count as no motion. This also covers a single sample and a zero divisor.
    if (!oldest || !newest || newest->t - oldest->t < 0.02) return {0.0, 0.0};
    const double dt = newest->t - oldest->t;
    return {(newest->x - oldest->x) / dt, (newest->y - oldest->y) / dt};
}

// Follows the window frame by frame until the release, then hands the measured velocity to
// drop_pet. A pet that was busy when the drag began is moved quietly, leaving its animation alone.
StepResult drag_pet(Engine& e) {
    const bool quiet = pet_busy(e.app);
    if (const auto p = pet_window_rect(e.app)) {
        // A pet picked up while narrowed at an edge is shown whole again before it is carried
        // about.
        if (!e.app.state.with([](PetState& s) { return s.clip.empty(); })) {
            set_pet_clip(e.app, p->rect(), 0.0, 0.0, p->scale);
        }
    }
    if (current_place(e.app.state).tag != Place::Tag::ground) set_place(e, Place::ground(), "trascinata");
    e.pending_edge.reset();
    // Every way out of the loop below is a break, so the flag is always cleared after it. An early
    // return in between would leave the pet marked as dragged.
    e.app.state.with([](PetState& s) { s.dragging = true; });
    if (!quiet) {
        e.mode = Mode::holding;
        set_engine_anim(e, PetAnim::dangle, FacingOrder::keep);
    }

    const Instant start = e.now();
    std::deque<DragSample> samples;
    Instant last_movement = start;
    bool moved_at_all = false;
    bool seen_pressed = false;
    Instant last_pressed = start;
    bool up_seen = false;
    Instant first_up = start;
    bool drag_end = false;
    Instant ended = start;
    {
        FramePacer pacer(e);
        for (;;) {
            const Instant now = e.now();
            if (const auto g = e.app.windows.geometry(label::wisp)) {
                const double t = seconds_between(start, now);
                if (samples.empty() || samples.back().x != g->x || samples.back().y != g->y) {
                    // The first sample only sets the starting position and does not count as
                    // movement.
                    if (!samples.empty()) {
                        last_movement = now;
                        moved_at_all = true;
                    }
                }
                // Samples are added even while the window stands still, which is how a pause
                // before release shows up in the velocity. The new sample has age zero, so
                // trimming to 0.3 s never empties the queue.
                samples.push_back({t, static_cast<double>(g->x), static_cast<double>(g->y)});
                while (!samples.empty() && t - samples.front().t > 0.3) samples.pop_front();
                if (auto p = pet_window_rect(e.app)) follow_pet(e.follow, e.app, *p, now);
            }
            while (auto m = e.inbox.try_take()) {
                // The message is remembered rather than acted on at once: while the button still
                // reads as down, the drag goes on.
                if (m->is(PetInputKind::drag_end)) drag_end = true;
            }
            if (e.app.desktop.primary_button_down()) {
                seen_pressed = true;
                last_pressed = now;
                up_seen = false;
            } else {
                if (!up_seen) {
                    up_seen = true;
                    first_up = now;
                }
                // With the button up, one earlier sight of it pressed or a drag_end message is
                // enough to finish.
                if (seen_pressed || drag_end) {
                    ended = now;
                    break;
                }
                // Reached only if the button was never seen pressed. The drag then ends after 250
                // ms without movement, or after 1200 ms if the window never moved.
                const bool still = moved_at_all ? now - last_movement >= 250ms : now - start >= 1200ms;
                if (still) {
                    // Here first_up is the first frame of the loop, so release_velocity finds at
                    // most one sample and gives zero: the pet falls straight down.
                    ended = first_up;
                    break;
                }
            }
            if (now - start >= 600s || e.inbox.closed()) {
                ended = now;
                break;
            }
            pacer.wait_next_frame();
        }
    }
    const Instant now = e.now();
    ReleaseInfo release;
    // These two times serve only the log line that drop_pet writes after the fall.
    release.still_for = seconds_between(moved_at_all ? last_movement : start, now);
    release.release = seen_pressed ? last_pressed : now;
    const auto [vx, vy] = release_velocity(samples, seconds_between(start, ended));
    e.app.state.with([](PetState& s) { s.dragging = false; });

    // Letting go within 12 scaled pixels of a side with no monitor beyond it notes that side as
    // pending. This is read before drop_pet moves the window, and drop_pet clears it again after a
    // hard throw.
    if (!quiet && !pet_dnd(e.app.state) && e.settings().hide_edges) {
        if (const auto g = pet_geometry(e.app)) {
            const auto monitors = e.app.desktop.monitors();
            const Rect monitor = monitor_of_work(g->work, monitors).monitor;
            const std::int32_t m = round_i32(12.0 * g->pet.scale);
            if (g->pet.x <= std::int64_t{g->work.x} + m && !adjacent_monitor(monitor, false, monitors)) {
                e.pending_edge = Side::left;
            } else if (std::int64_t{g->pet.x} + g->pet.width >= std::int64_t{right_of(g->work)} - m &&
                       !adjacent_monitor(monitor, true, monitors)) {
                e.pending_edge = Side::right;
            }
        }
    }
    return step_result(drop_pet(e, vx, vy, quiet, release));
}

MoveOutcome drop_pet(Engine& e, double vx, double vy, bool quiet, std::optional<ReleaseInfo> release) {
    const auto g = pet_geometry(e.app);
    if (!g) return MoveOutcome::done();
    const PetRect& p = g->pet;
    const Rect& work = g->work;
    const double k = p.scale;
    const std::int32_t floor = floor_line(work, p.height);
    const std::int32_t max_x = sat_sub(right_of(work), p.width);
    double speed = std::hypot(vx, vy);
    const double limit = 3000.0 * k;
    // Both parts shrink by the same factor, which keeps the direction: at scale 1, (3000, 4000)
    // has speed 5000 and becomes (1800, 2400). The speed itself is replaced last because both
    // factors need the old value.
    if (speed > limit && speed > 0.0) {
        vx *= limit / speed;
        vy *= limit / speed;
        speed = limit;
    }
    // Divided by the scale, so that the same gesture relative to the pet's size counts as a throw
    // at 1400 whatever its size on screen.
    const double release_speed = speed / std::max(k, 1e-9);
    const bool thrown = release_speed >= 1400.0;
    engine_log()->debug("rilascio a {} px della skin/s{}", release_speed, thrown ? " (lancio)" : "");

    // A gentle release within two scaled pixels of the floor skips the fall. An area narrower than
    // the pet takes the left side, since std::clamp must not be given a lower bound above the
    // upper one.
    if (!thrown && vy >= 0.0 && static_cast<double>(std::abs(std::int64_t{floor} - p.y)) <= 2.0 * k) {
        const std::int32_t x = (max_x < work.x || p.x < work.x) ? work.x : std::clamp(p.x, work.x, max_x);
        move_pet_window(e.app, label::wisp, x, floor);
        if (!quiet) hold_anim(e, PetAnim::idle, 3000);
        return MoveOutcome::done();
    }

    // The loop leaves only by break, so the flag is cleared below for a landing, a new grab and a
    // timeout alike.
    e.app.state.with([](PetState& s) { s.airborne = true; });
    if (!quiet) {
        set_engine_anim(e, PetAnim::fall,
                        vx < -30.0 * k ? FacingOrder::left : (vx > 30.0 * k ? FacingOrder::right : FacingOrder::keep));
    }
    double x = p.x, y = p.y;
    const Instant start = e.now();
    Instant previous = start;
    std::optional<Instant> first_frame;
    FrameStats stats;
    bool landed = false;
    std::optional<EngineMsg> grabbed;
    std::uint32_t paced = 0;
    {
        FramePacer pacer(e);
        for (;;) {
            pacer.wait_next_frame();
            const Instant now = e.now();
            if (!first_frame) first_frame = now;
            const double dt = seconds_between(previous, now);
            previous = now;
            if (auto m = e.inbox.try_take(); m && m->is(PetInputKind::drag_start)) {
                grabbed = std::move(*m);
                break;
            }
            stats.total += dt;
            stats.longest = std::max(stats.longest, dt);
            ++stats.frames;
            if (dt >= 0.025) ++stats.late;

            x += vx * dt;
            if (x < work.x) {
                x = work.x;
                // The sign is forced inwards instead of being flipped, so a pet already past the
                // side cannot be sent further out. Each bounce keeps 55 percent: -1000 at the left
                // becomes 550.
                vx = std::abs(vx) * 0.55;
            } else if (x > max_x) {
                x = max_x;
                vx = -std::abs(vx) * 0.55;
            }
            // The 1300 is half of the 2600 used for the speed, as in distance = v·t + a·t²/2. From
            // rest at scale 1, a 16 ms frame moves the pet 0.33 pixels and leaves it at 41.6
            // pixels per second.
            const double free_y = y + vy * dt + 1300.0 * k * dt * dt;
            y = std::max(static_cast<double>(work.y), free_y);
            if (y >= floor) {
                y = floor;
                landed = true;
            }
            if (!move_pet_window(e.app, label::wisp, round_i32(x), round_i32(y))) break;
            PetRect moved = p;
            moved.x = round_i32(x);
            moved.y = round_i32(y);
            follow_pet(e.follow, e.app, moved, now);
            if (landed) break;
            // Hitting the top of the area stops the upward motion; without this the pet would hang
            // there until gravity had used up the old speed.
            vy = free_y < work.y ? 0.0 : vy + 2600.0 * k * dt;
            if (now - start >= 10s || e.inbox.closed()) break;
        }
        paced = pacer.paced_frames();
    }
    std::string release_text;
    if (release) {
        const double first_ms = first_frame ? seconds_between(release->release, *first_frame) * 1000.0 : 0.0;
        release_text = fmt::format("; rilascio con la finestra ferma da {} ms, primo fotogramma entro {} ms",
                                   static_cast<std::int64_t>(release->still_for * 1000.0),
                                   static_cast<std::int64_t>(first_ms));
    }
    engine_log()->info("caduta: {}, {} scanditi dallo schermo{}", stats.text(), paced, release_text);
    e.app.state.with([](PetState& s) { s.airborne = false; });
    // A new grab returns before the window is put on the floor, so the pet stays where the user
    // caught it, and the drag_start message travels back with the outcome.
    if (grabbed) return MoveOutcome::interrupted(std::move(*grabbed));
    // A fall that ended early, by the ten-second limit for instance, still finishes on the floor
    // and within the sides.
    if (!landed) move_pet_window(e.app, label::wisp, clamp_or_low(round_i32(x), work.x, max_x), floor);
    if (!quiet) {
        if (thrown) {
            engine_log()->info("zirla: lanciata, tiene il broncio dopo l'atterraggio");
            // A thrown pet sulks, so the hiding that a release near an edge had prepared is
            // dropped.
            e.pending_edge.reset();
            e.app.state.with([](PetState& s) {
                s.mood -= 20.0;
                clamp_vitals(s);
            });
            e.hard_landing = true;
        }
        play_once(e, PetAnim::land);
    }
    return MoveOutcome::done();
}

}  // namespace norvik::pet
