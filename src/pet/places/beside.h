#pragma once
// Where the windows that keep the pet company go: the speech bubble just
// above the pet, or the chat bar beside it with the bubble standing on the
// chat bar. Pure arithmetic in physical pixels, kept inside the work area.
#include <cstdint>

#include "pet/pixels.h"

namespace norvik::pet {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// An empty work area where its right edge lies left of its left edge or its
// bottom above its top.
Rect sane_work_area(Rect work);

// The bubble centred on the pet's virtual rectangle `pet` (scale `k`, physical
// pixels per skin pixel), its bottom edge 64 skin pixels below the top of the
// pet window, so that it overlaps the top of the pet.
Point bubble_above_pet(const Rect& pet, double k, const Rect& work, std::int32_t bw, std::int32_t bh);

// The chat bar centred on the pet, its bottom edge round(160 k) − round(34 k)
// physical pixels above the bottom of the pet window.
Point chat_beside_pet(const Rect& pet, double k, const Rect& work, std::int32_t cw, std::int32_t ch);

// The bubble centred on the pet, standing on the chat bar whose top is
// `chat_y`, overlapping it by 6 logical pixels.
Point bubble_above_chat(const Rect& pet, double dpi, std::int32_t chat_y, const Rect& work, std::int32_t bw,
                        std::int32_t bh);

}  // namespace norvik::pet
