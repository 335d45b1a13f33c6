/*
 * Reduces a list of per-call times in milliseconds to a median and a 99th percentile and prints
 * them as one aligned row.
 */
#pragma once
// Per-call figures of a side-by-side run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace norvik::bench {

struct Figures {
    double p50_ms = 0, p99_ms = 0;
};

inline Figures figures_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    // Rounds to the nearest rank, without interpolating: 200 samples give index 100 for q 0.50 and
    // 197 for 0.99. Needs at least one sample.
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
    return {at(0.50), at(0.99)};
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void print_row(const std::string& name, const Figures& f, std::size_t n) {
    std::printf("%-44s n=%-5zu p50 %9.3f ms  p99 %9.3f ms\n", name.c_str(), n, f.p50_ms, f.p99_ms);
}

}  // namespace norvik::bench
