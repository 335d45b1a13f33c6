/*
 * Times our call against bare statements and floors inside one Google Benchmark loop, then prints
 * the stored figures as tables. A case first checks that the bare answers equal ours, then gathers
 * one sample per call and iteration and reduces them to p50 and p99. The result goes into a
 * process-wide map under case name and size, while a second static list remembers the order of the
 * names. print_summary reads both, so it has to run after the benchmarks.
 */
#include "bench_timing.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

namespace norvik::bench {
namespace {

struct Percentiles {
    double p50_us = 0, p99_us = 0;
};

// Takes the samples by value, so sorting leaves the caller's order alone. The rank is q times the
// count, cut to a whole number: 10 samples give index 5 for p50 and index 9 for p99.
Percentiles percentiles(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        const auto rank = static_cast<std::size_t>(q * static_cast<double>(samples.size()));
        // Below 100 samples p99 is simply the largest one; with 150 it is index 148, the second
        // largest. The min keeps the index in range should q reach 1.
        return samples[std::min(samples.size() - 1, rank)];
    };
    return {at(0.50), at(0.99)};
}

struct CaseResult {
    std::size_t iterations = 0;
    Percentiles ours;
    std::vector<std::pair<std::string, Percentiles>> bare;
    std::vector<std::pair<std::string, Percentiles>> floors;

    // Needs at least one bare entry, since min_element would otherwise return the end, which must
    // not be dereferenced. On equal p50 the earlier candidate wins.
    const std::pair<std::string, Percentiles>& best() const {
        return *std::min_element(bare.begin(), bare.end(),
                                 [](const auto& a, const auto& b) { return a.second.p50_us < b.second.p50_us; });
    }
};

// In the order the cases first ran, then by size.
std::vector<std::string>& case_order() {
    static std::vector<std::string> order;
    return order;
}
std::map<std::pair<std::string, int>, CaseResult>& results() {
    static std::map<std::pair<std::string, int>, CaseResult> r;
    return r;
}

// DoNotOptimize keeps the compiler from dropping a call whose answer nobody reads. The returned
// Answer is destroyed before the clock is read again, so building and freeing it count as part of
// the time.
double micros_of(const Call& once) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(once());
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void side_by_side(benchmark::State& state, const std::string& case_name, const Call& ours,
                  const std::vector<BareCandidate>& bare, const std::vector<BareCandidate>& floors) {
    // This untimed run gives the reference answer. It and the checks below also take the
    // first-call costs of ours and the bare calls out of the samples; floors get no such run.
    const auto expected = ours();
    for (const auto& [name, call] : bare) {
        if (call() != expected) {
            state.SkipWithError(fmt::format("{} gives another answer than the Store", name).c_str());
            // After SkipWithError the loop body does not run, and the return leaves before this
            // run stores a result.
            for (auto _ : state) {
            }
            return;
        }
    }
    // Index 0 is ours, then come the bare calls, then the floors: with two bare and one floor,
    // ours is 0, bare 1 and 2, the floor 3. The results below are read back by this layout. The
    // pointers refer to the caller's own objects, not copies.
    std::vector<const Call*> calls{&ours};
    for (const auto& [name, call] : bare) calls.push_back(&call);
    for (const auto& [name, call] : floors) calls.push_back(&call);
    std::vector<std::vector<double>> samples(calls.size());
    std::size_t first = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < calls.size(); ++k) {
            // With three calls the orders are 0 1 2, then 1 2 0, then 2 0 1. Samples are filed
            // under the call's index i, not its turn k.
            const auto i = (first + k) % calls.size();
            samples[i].push_back(micros_of(*calls[i]));
        }
        first = (first + 1) % calls.size();
    }
    CaseResult r;
    r.iterations = samples[0].size();
    r.ours = percentiles(samples[0]);
    for (std::size_t i = 0; i < bare.size(); ++i) r.bare.emplace_back(bare[i].first, percentiles(samples[i + 1]));
    for (std::size_t i = 0; i < floors.size(); ++i) {
        r.floors.emplace_back(floors[i].first, percentiles(samples[bare.size() + i + 1]));
    }
    // Points into r, so the counters must be filled before r is moved into the map.
    const auto& best = r.best();
    state.counters["ours_p50_us"] = r.ours.p50_us;
    state.counters["ours_p99_us"] = r.ours.p99_us;
    state.counters["best_bare_p50_us"] = best.second.p50_us;
    state.counters["best_bare_p99_us"] = best.second.p99_us;
    // The same name comes back for other sizes and for repeated runs, so it is listed once.
    if (std::find(case_order().begin(), case_order().end(), case_name) == case_order().end()) {
        case_order().push_back(case_name);
    }
    // The library may run a case several times while it settles the iteration count; the last run
    // replaces earlier ones. The size is the benchmark's first argument, so the case must be
    // registered with one.
    results()[{case_name, static_cast<int>(state.range(0))}] = std::move(r);
}

// Once a case has been stored, sizes must not be empty, because front and back are read for the
// growth line.
void print_summary(std::span<const int> sizes) {
    const auto& r = results();
    fmt::print("\n{:<26} {:>7} {:>6} {:>11} {:>11}  {:<14} {:>11} {:>11} {:>8} {:>8}\n", "case", "docs", "iters",
               "ours p50", "ours p99", "best bare", "bare p50", "bare p99", "p50 x", "p99 x");
    for (const auto& name : case_order()) {
        for (int size : sizes) {
            const auto it = r.find({name, size});
            // A size that was not run, or whose case ended with an error, has no entry and gets no
            // row.
            if (it == r.end()) continue;
            const auto& c = it->second;
            const auto& [best_name, best] = c.best();
            fmt::print("{:<26} {:>7} {:>6} {:>9.1f}us {:>9.1f}us  {:<14} {:>9.1f}us {:>9.1f}us {:>8.2f} {:>8.2f}\n", name,
                       size, c.iterations, c.ours.p50_us, c.ours.p99_us, best_name, best.p50_us, best.p99_us,
                       c.ours.p50_us / best.p50_us, c.ours.p99_us / best.p99_us);
        }
        const auto small = r.find({name, sizes.front()});
        const auto large = r.find({name, sizes.back()});
        // Going from 20us at 1000 to 50us at 100000 prints "1k -> 100k" and x2.50. The best bare
        // candidate is picked anew at either end, so its growth may compare two different
        // statements.
        if (small != r.end() && large != r.end() && sizes.size() > 1) {
            const auto& s = small->second;
            const auto& l = large->second;
            fmt::print("{:<26} growth {}k -> {}k: ours x{:.2f} p50, x{:.2f} p99; best bare x{:.2f} p50\n", name,
                       sizes.front() / 1000, sizes.back() / 1000, l.ours.p50_us / s.ours.p50_us,
                       l.ours.p99_us / s.ours.p99_us, l.best().second.p50_us / s.best().second.p50_us);
        }
    }
    fmt::print("\nEvery bare candidate (p50 / p99):\n");
    for (const auto& name : case_order()) {
        for (int size : sizes) {
            const auto it = r.find({name, size});
            if (it == r.end()) continue;
            std::string line = fmt::format("{:<26} {:>7}", name, size);
            for (const auto& [bare_name, p] : it->second.bare) {
                line += fmt::format("  {} {:.1f}/{:.1f}us", bare_name, p.p50_us, p.p99_us);
            }
            fmt::print("{}\n", line);
        }
    }
    bool any_floor = false;
    for (const auto& [key, c] : r) any_floor = any_floor || !c.floors.empty();
    if (!any_floor) return;
    fmt::print("\nOurs against part of the work alone (p50 / p99, and ours / it):\n");
    for (const auto& name : case_order()) {
        for (int size : sizes) {
            const auto it = r.find({name, size});
            if (it == r.end() || it->second.floors.empty()) continue;
            const auto& c = it->second;
            std::string line = fmt::format("{:<26} {:>7}  ours {:.1f}/{:.1f}us", name, size, c.ours.p50_us, c.ours.p99_us);
            for (const auto& [floor_name, p] : c.floors) {
                // The factor is ours divided by the floor: 30us against 10us prints x3.00.
                line += fmt::format("  {} {:.1f}/{:.1f}us x{:.2f}/x{:.2f}", floor_name, p.p50_us, p.p99_us,
                                    c.ours.p50_us / p.p50_us, c.ours.p99_us / p.p99_us);
            }
            fmt::print("{}\n", line);
        }
    }
}

}  // namespace norvik::bench
