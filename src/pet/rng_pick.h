/*
 * Picks by taking each weight in turn off a random point below their sum; the list must not be
 * empty, since the fallbacks return its first pair.
 */
#pragma once
#include <cmath>

namespace norvik::pet {

inline double usable_weight(double w) { return (std::isnan(w) || w <= 0.0) ? 0.0 : w; }

template <class T>
const T& pick_weighted(const std::vector<std::pair<double, T>>& pairs, Draw& draw) {
    double sum = 0.0;
    for (const auto& [w, choice] : pairs) sum += usable_weight(w);
    if (!(sum > 0.0) || !std::isfinite(sum)) return pairs.front().second;
    // With weights 1 and 3 and a draw of 0.5, r is 2, passes the first and picks the second at 1.
    double r = sum * draw.unit();
    for (const auto& [w, choice] : pairs) {
        const double u = usable_weight(w);
        if (r < u) return choice;
        r -= u;
    }
    return pairs.front().second;
}

}  // namespace norvik::pet
