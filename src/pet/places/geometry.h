#pragma once
// The pet's geometry on the desktop: its virtual rectangle (where the whole
// pet would be if nothing were clipped), the monitor and work area under it,
// the neighbouring monitor, and the floor line.
#include <cstdint>
#include <optional>
#include <vector>

#include "pet/pet_app.h"
#include "pet/pixels.h"

namespace norvik::pet {

using platform::MonitorAreas;

struct PetRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 1;
    std::int32_t height = 0;
    double dpi = 1.0;
    double scale = 1.0;  // physical pixels per skin pixel
    Rect rect() const { return {x, y, width, height}; }
};

// The skin is drawn 160 × 200 skin pixels at size scale 1.
inline constexpr double kSkinWidth = 160.0;
inline constexpr double kSkinHeight = 200.0;

// Physical pixels per skin pixel of a pet window `height` pixels tall.
double pet_scale_from_height(double height, double dpi);

// None when the pet window is missing or its place or size cannot be read.
std::optional<PetRect> pet_window_rect(PetApp& app);

// The monitor nearest to a point (0 inside it), the first on a tie.
const MonitorAreas* nearest_monitor(const std::vector<MonitorAreas>& monitors, std::int64_t x, std::int64_t y);
std::optional<Rect> work_area_near(PetApp& app, std::int64_t x, std::int64_t y);
// The work area under the centre of a rectangle (halves toward zero).
std::optional<Rect> work_area_under(PetApp& app, const Rect& r);

struct PetGeometry {
    PetRect pet;
    Rect work;
};
std::optional<PetGeometry> pet_geometry(PetApp& app);

// The monitor that continues the screen beyond the right (or left) edge of
// `monitor`: vertical overlap, edges within 2 pixels; the largest overlap
// wins, the later one on a tie.
std::optional<MonitorAreas> adjacent_monitor(const Rect& monitor, bool to_the_right,
                                             const std::vector<MonitorAreas>& monitors);

// The monitor entry whose work area is `work`; when none, `work` for both.
MonitorAreas monitor_of_work(const Rect& work, const std::vector<MonitorAreas>& monitors);

// The pet's own width: its skin at its scale. Its window may be wider for a
// while (a walk, a size change on its way), and the room the pet needs is
// measured by the pet, not by that window.
inline std::int32_t pet_own_width(const PetRect& p) { return round_i32(kSkinWidth * p.scale); }

// Where the pet window may stand on top of `window`: x from left end to right
// end; `room` when the window is at least twice as wide as the pet, its top
// lies within the work area with a pet's height above it, and the span on
// top holds the pet.
struct TopSpan {
    std::int64_t left_end = 0;
    std::int64_t right_end = 0;
    bool room = false;
};
TopSpan top_span(const Rect& window, const Rect& work, const PetRect& pet);

inline std::int32_t floor_line(const Rect& work, std::int32_t pet_height) {
    return sat_sub(bottom_of(work), pet_height);
}
inline bool on_floor(const Rect& work, std::int32_t pet_y, std::int32_t pet_height) {
    return std::abs(std::int64_t{floor_line(work, pet_height)} - pet_y) <= 2;
}

}  // namespace norvik::pet
