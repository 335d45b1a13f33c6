// The archive's hot reads timed through the Store and, side by side in the
// same run, as bare SQLite statements giving the same answer on a connection
// of their own. Archives of 10,000 and 100,000 documents; per-call p50/p99;
// a summary of our ratio to the best bare statement and of the growth from
// 10k to 100k at the end. A text search is also timed against FTS5 alone
// (its match and ranking, without the join to the documents and their
// filters), the floor of any statement that answers it.
#include <benchmark/benchmark.h>

#include "bench_archive.h"
#include "bench_cases.h"
#include "bench_timing.h"

namespace {

constexpr int kSizes[] = {10'000, 100'000};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    norvik::bench::register_search_cases(kSizes);
    norvik::bench::register_spending_cases(kSizes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    norvik::bench::print_summary(kSizes);
    // The archives are large; nothing of them stays behind.
    norvik::bench::remove_archives();
    return 0;
}
