#pragma once
// Pixel arithmetic of the pet: rounding with halves away from zero, real to
// integer conversions that saturate (NaN gives 0), saturating edges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/desktop.h"

namespace norvik::pet {

using platform::Rect;

inline std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

inline std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// round(v): nearest integer, halves away from zero, saturated.
inline std::int32_t round_i32(double v) { return saturate_i32(std::round(v)); }

inline std::int32_t sat_add(std::int32_t a, std::int64_t b) { return saturate_i32(std::int64_t{a} + b); }
inline std::int32_t sat_sub(std::int32_t a, std::int64_t b) { return saturate_i32(std::int64_t{a} - b); }

inline std::int32_t right_of(const Rect& r) { return sat_add(r.x, r.width); }
inline std::int32_t bottom_of(const Rect& r) { return sat_add(r.y, r.height); }

// clamp(v, lo, hi) when the range is not empty, else lo.
inline std::int32_t clamp_or_low(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    if (hi < lo) return saturate_i32(lo);
    return saturate_i32(std::clamp(v, lo, hi));
}

// Truncating halves, as pixel sizes are halved.
inline std::int32_t half(std::int32_t v) { return v / 2; }

}  // namespace norvik::pet
