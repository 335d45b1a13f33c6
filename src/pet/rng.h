#pragma once
// The engine's random draws. One generator per engine, seeded from the
// operating system; tests hand in one of their own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace norvik::pet {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A raw 64-bit word.
    virtual std::uint64_t word() = 0;
};

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t word() override { return engine_(); }

private:
    std::mt19937_64 engine_;
};

// A generator seeded from the operating system.
std::unique_ptr<RandomSource> system_random();

// Draws on a source. Ranges given the wrong way round are taken in order.
class Draw {
public:
    explicit Draw(RandomSource& src) : src_(src) {}
    std::uint64_t word() { return src_.word(); }
    // Uniform in [0, 1), a 52-bit fraction.
    double unit();
    // Uniform integer in [a, b], both ends included.
    std::int64_t integer(std::int64_t a, std::int64_t b);
    // Uniform real in [a, b).
    double real(double a, double b);
    // True with probability p (p ≥ 1 always, p ≤ 0 never).
    bool chance(double p);
    // A chance taken on a word: the word is below p × 2^64.
    bool word_chance(double p);
    // Uniform duration in [a, b], nanosecond resolution.
    std::chrono::nanoseconds duration(std::chrono::nanoseconds a, std::chrono::nanoseconds b);
    // Signed 32-bit number.
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(src_.word())); }

private:
    RandomSource& src_;
};

// Weighted choice over an ordered list: weights not above 0 (or NaN) count
// as 0; with nothing to choose, the first pair wins.
template <class T>
const T& pick_weighted(const std::vector<std::pair<double, T>>& pairs, Draw& draw);

}  // namespace norvik::pet

#include "pet/rng_pick.h"
