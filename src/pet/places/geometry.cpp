/*
 * Works out where the pet is and what surrounds it: its full rectangle and scale from the live
 * window, the monitor and work area it belongs to, and the stretch of another window's top it can
 * use. pet_geometry joins the first two, going from the window's rectangle to the work area
 * nearest its centre. Results are empty when the pet window or the monitors cannot be had, so
 * callers must check them.
 */
#include "pet/places/geometry.h"

#include <cmath>

namespace norvik::pet {

// Rounding to hundredths absorbs the error of a height in whole pixels: a ratio of 0.804 becomes
// 0.80, and at dpi 1.25 the result is 1.0. The limits 0.3 and 1.5 apply before dpi is multiplied
// back in.
double pet_scale_from_height(double height, double dpi) {
    const double s = height / (std::max(dpi, 0.1) * kSkinHeight);
    if (!std::isfinite(s)) return dpi;
    return std::clamp(std::round(s * 100.0) / 100.0, 0.3, 1.5) * dpi;
}

std::optional<PetRect> pet_window_rect(PetApp& app) {
    if (!app.windows.exists(label::wisp)) return std::nullopt;
    const double dpi = app.windows.dpi(label::wisp).value_or(1.0);
    const auto g = app.windows.geometry(label::wisp);
    if (!g) return std::nullopt;
    const double k = pet_scale_from_height(g->height, dpi);
    const PetClip clip = app.state.with([](PetState& s) { return s.clip; });
    // The clip is added back to get the unclipped width. At scale 1.5 with clips of 10 and 4, a
    // window at x 100, 200 wide, becomes x 85, 221 wide.
    const std::int32_t l = round_i32(k * clip.left);
    const std::int32_t r = round_i32(k * clip.right);
    PetRect out;
    out.x = sat_sub(g->x, l);
    out.y = g->y;
    out.width = std::max(saturate_i32(std::int64_t{g->width} + l + r), 1);
    out.height = g->height;
    out.dpi = dpi;
    out.scale = k;
    return out;
}

// Squared distance to the monitor's rectangle, 0 inside it. Right and bottom edges are exclusive,
// hence the + 1: x 1920 is 1 away from a monitor spanning 0 to 1920. Ties keep the earlier
// monitor. The pointer refers into `monitors`, null when that is empty.
const MonitorAreas* nearest_monitor(const std::vector<MonitorAreas>& monitors, std::int64_t x, std::int64_t y) {
    const MonitorAreas* best = nullptr;
    std::int64_t best_d = 0;
    for (const auto& m : monitors) {
        const std::int64_t left = m.monitor.x, top = m.monitor.y;
        const std::int64_t right = right_of(m.monitor), bottom = bottom_of(m.monitor);
        const std::int64_t dx = x < left ? left - x : (x >= right ? x - right + 1 : 0);
        const std::int64_t dy = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
        const std::int64_t d = dx * dx + dy * dy;
        if (!best || d < best_d) {
            best = &m;
            best_d = d;
        }
    }
    return best;
}

std::optional<Rect> work_area_near(PetApp& app, std::int64_t x, std::int64_t y) {
    const auto monitors = app.desktop.monitors();
    const MonitorAreas* m = nearest_monitor(monitors, x, y);
    if (!m) return std::nullopt;
    return m->work;
}

std::optional<Rect> work_area_under(PetApp& app, const Rect& r) {
    return work_area_near(app, std::int64_t{r.x} + r.width / 2, std::int64_t{r.y} + r.height / 2);
}

std::optional<PetGeometry> pet_geometry(PetApp& app) {
    auto pet = pet_window_rect(app);
    if (!pet) return std::nullopt;
    auto work = work_area_under(app, pet->rect());
    if (!work) return std::nullopt;
    return PetGeometry{*pet, *work};
}

// Both ends are positions of the pet's left edge, which is why its width comes off the right one.
// Room also requires the pet's height to fit between the window's top and the top of the work
// area.
TopSpan top_span(const Rect& window, const Rect& work, const PetRect& pet) {
    TopSpan s;
    s.left_end = std::max(window.x, work.x);
    s.right_end = std::int64_t{std::min(right_of(window), right_of(work))} - pet.width;
    const std::int64_t own = pet_own_width(pet);
    s.room = std::int64_t{window.width} >= 2 * own && window.y < bottom_of(work) &&
             std::int64_t{window.y} - pet.height >= work.y && s.right_end - s.left_end >= own;
    return s;
}

std::optional<MonitorAreas> adjacent_monitor(const Rect& monitor, bool to_the_right,
                                             const std::vector<MonitorAreas>& monitors) {
    std::optional<MonitorAreas> best;
    std::int64_t best_overlap = 0;
    for (const auto& c : monitors) {
        if (c.monitor == monitor) continue;
        const std::int64_t overlap = std::int64_t{std::min(bottom_of(monitor), bottom_of(c.monitor))} -
                                     std::max(monitor.y, c.monitor.y);
        if (overlap <= 0) continue;
        // Edges up to 2 pixels apart count as touching: for a right edge at 1920, a monitor
        // starting at 1922 qualifies and one at 1923 does not.
        const bool touches = to_the_right ? std::abs(std::int64_t{right_of(monitor)} - c.monitor.x) < 3
                                          : std::abs(std::int64_t{right_of(c.monitor)} - monitor.x) < 3;
        if (!touches) continue;
        // The longest shared vertical stretch wins; on a tie, the later monitor.
        if (!best || overlap >= best_overlap) {
            best = c;
            best_overlap = overlap;
        }
    }
    return best;
}

MonitorAreas monitor_of_work(const Rect& work, const std::vector<MonitorAreas>& monitors) {
    for (const auto& m : monitors) {
        if (m.work == work) return m;
    }
    // No monitor has this work area, perhaps because the layout changed since it was read: the
    // area then stands in for the monitor too.
    return MonitorAreas{work, work, 1.0};
}

}  // namespace norvik::pet
