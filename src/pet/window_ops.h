#pragma once
// The pet window's own operations: moving a window, showing or hiding the
// pet, sizing it for a scale, putting it on the screen at start, and the
// animation, gaze and clip orders to the pet page.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "pet/pet_app.h"
#include "pet/places/geometry.h"

namespace norvik::pet {

// The pet's size scale for the `size` setting.
double size_scale(PetSize size);

bool move_pet_window(PetApp& app, std::string_view label, std::int32_t x, std::int32_t y);
// Shows or hides the pet window and tells the pages the state it reached.
void set_pet_visible(PetApp& app, bool visible);
// True when the window has the size for `scale` afterwards, its feet on the
// same line and its centre on the same x where the work area allows.
bool apply_pet_size(PetApp& app, double scale);
// Three quarters of the way across the primary work area, on its floor.
void place_pet_initially(PetApp& app);

// Orders an animation; returns the new anim token. Any thread.
std::uint64_t set_pet_anim(PetApp& app, PetAnim anim, FacingOrder facing, std::optional<double> speed_px_s);
// Sends one gaze point in skin pixels from the pet window's top-left, or none.
void pet_look_at(PetApp& app, std::optional<std::pair<double, double>> at);

// The clip of one edge: what lies beyond `edge` on the hidden side.
PetClip clip_for_edge(std::int32_t x, std::int32_t width, std::int32_t edge, bool hide_left, double scale);
// Places the pet window for the virtual rectangle `rect` less the clip;
// resizes only when the clip changes. True when the window was placed.
bool set_pet_clip(PetApp& app, const Rect& rect, double left, double right, double scale);
// Where the pet window really is once pending moves were carried out.
std::optional<Rect> pet_outer_rect(PetApp& app);

void warn_event_not_sent(std::string_view target, std::string_view event, std::string_view error);

}  // namespace norvik::pet
