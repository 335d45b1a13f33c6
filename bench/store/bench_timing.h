#pragma once
// Side-by-side timing: each iteration runs our call and every bare candidate
// once, rotating which goes first so all see the same machine load; per-call
// p50/p99 are kept per case and archive size for the summary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace norvik::bench {

// What a call found, to check that every side gives the same answer: the
// ids in the order given, and a total where there is one.
struct Answer {
    std::vector<std::int64_t> ids;
    std::int64_t total = 0;
    bool operator==(const Answer&) const = default;
};

using Call = std::function<Answer()>;
// A named bare statement (or pair of statements) meant to give the same answer.
using BareCandidate = std::pair<std::string, Call>;

// A candidate whose answer differs from ours ends the case with an error.
// `floors` are statements that do only part of the work (the full-text
// engine alone, say): timed in the same rotation, their answers not
// compared, reported apart as what that part costs.
void side_by_side(benchmark::State& state, const std::string& case_name, const Call& ours,
                  const std::vector<BareCandidate>& bare, const std::vector<BareCandidate>& floors = {});

// One table: every case at every size, ours against its best bare candidate
// (lowest p50), with the growth from the first size to the last; then every
// candidate's own figures, and ours against each floor.
void print_summary(std::span<const int> sizes);

}  // namespace norvik::bench
