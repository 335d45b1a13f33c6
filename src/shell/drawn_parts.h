#pragma once
// The parts of a picture drawn opaque enough to show where the display
// cannot blend a see-through window with what lies below.
#include <cstdint>
#include <span>
#include <vector>

#include <cairo.h>

#include "platform/desktop.h"

namespace norvik::shell {

// How opaque a pixel must be drawn to show (of 255). Half: the squirrel's
// and the cards' smoothed edges show with their inner half, while the soft
// shadows around them, which without blending would be dark bands, do not.
inline constexpr std::uint8_t kLeastShownAlpha = 128;

// The pixels of an image surface (A8 or ARGB32) at least `least` opaque, as
// rectangles in bands from top to bottom (rows drawn alike share one band),
// each band's parts left to right: the order platform::show_only takes.
std::vector<platform::Rect> drawn_parts(cairo_surface_t* picture, std::uint8_t least = kLeastShownAlpha);

// The parts in both `a` and `b`, and the parts of `a` beyond `b`, in the
// same order.
std::vector<platform::Rect> common_parts(std::span<const platform::Rect> a, std::span<const platform::Rect> b);
std::vector<platform::Rect> parts_beyond(std::span<const platform::Rect> a, std::span<const platform::Rect> b);

}  // namespace norvik::shell
