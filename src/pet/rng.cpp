/*
 * Turns raw 64-bit words into ranged draws. They all take their words from the one source they
 * were given, so the order of calls decides the results for a given seed. A chance of 0 or less,
 * or of 1 or more, takes no word and leaves the sequence where it was.
 */
#include "pet/rng.h"

#include <algorithm>
#include <cmath>

namespace norvik::pet {

std::unique_ptr<RandomSource> system_random() {
    std::random_device device;
    const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return std::make_unique<SeededRandom>(seed);
}

double Draw::unit() { return static_cast<double>(src_.word() >> 12) * 0x1.0p-52; }

std::int64_t Draw::integer(std::int64_t a, std::int64_t b) {
    if (a > b) std::swap(a, b);
    const std::uint64_t span = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    // Here span + 1 would wrap to 0 and the modulo below would divide by zero.
    if (span == UINT64_MAX) return static_cast<std::int64_t>(src_.word());
    // Rejection keeps every value equally likely.
    const std::uint64_t n = span + 1;
    // A multiple of n, so each remainder comes equally often below it. For a die n is 6, and the
    // top four words are redrawn, as they would favour the low faces.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t w = src_.word();
    while (w >= limit) w = src_.word();
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + w % n);
}

double Draw::real(double a, double b) {
    if (a > b) std::swap(a, b);
    return a + (b - a) * unit();
}

bool Draw::chance(double p) {
    if (!(p > 0.0)) return false;
    if (p >= 1.0) return true;
    return unit() < p;
}

bool Draw::word_chance(double p) {
    if (!(p > 0.0)) return false;
    if (p >= 1.0) return true;
    return static_cast<double>(src_.word()) < p * 0x1.0p64;
}

std::chrono::nanoseconds Draw::duration(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    return std::chrono::nanoseconds(integer(a.count(), b.count()));
}

}  // namespace norvik::pet
