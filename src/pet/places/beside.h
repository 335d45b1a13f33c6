#pragma once
// Where the windows that keep the pet company go: the speech bubble just
// above the pet, or the chat bar beside it with the bubble standing on the
// chat bar. Pure arithmetic in physical pixels, kept inside the work area.
//
// None of them covers the pet or another: the chat bar and the bubble are
// placed beside the pet's art (the pet window below the band of air the pet
// page leaves above the head, which only the bubble may cover, for its tail
// to point at the head), and apart from each other. Each tries its places in
// order and takes the first that lies inside the work area and overlaps
// nothing; only a work area too small for all of them gets the last place,
// clamped inside.
#include <cstdint>
#include <optional>

#include "pet/pixels.h"

namespace norvik::pet {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// An empty work area where its right edge lies left of its left edge or its
// bottom above its top.
Rect sane_work_area(Rect work);

// The band of air above the pet's head, in skin pixels: the pet page draws
// nothing there.
inline constexpr double kAirBand = 40.0;

// The part of the pet window `pet` (scale `k`, physical pixels per skin
// pixel) where the pet is drawn: below its band of air.
Rect pet_art(const Rect& pet, double k);

// The bubble without the chat bar: centred just above the pet's art, else
// beside it (right, then left), else below it.
Point bubble_beside_pet(const Rect& pet, double k, const Rect& work, Size bubble);

struct ChatPlaces {
    Point chat;
    Point bubble;  // meaningful with a bubble window only
};

// The question window beside the pet window, `gap` away, its bottom on the
// pet's bottom: right of the pet, else left of it; kept inside the work area
// (at its left or top edge where the work area is narrower or lower).
Point question_beside_pet(const Rect& pet, const Rect& work, Size question, std::int32_t gap);

// The chat bar beside the pet's art, its bottom on the pet window's bottom
// (right, then left; else above or below the pet), and the bubble standing on
// the bar, else under it, else above the pet or on its far side.
ChatPlaces chat_beside_pet(const Rect& pet, double k, const Rect& work, Size chat, std::optional<Size> bubble);

}  // namespace norvik::pet
