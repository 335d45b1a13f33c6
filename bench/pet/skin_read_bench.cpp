// load_skin's native work on the shipped skin: reading and checking the
// folder and writing the reply, beside parsing the same reply text with the
// JSON library alone. Per-call p50/p99 over many calls.
//   build/bench/pet/skin_read_bench [skin folder] [calls]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pet/skin/skin_files.h"

namespace {

// Needs at least one value, which main's minimum of 200 calls provides. The index is cut down: for
// 400 calls p99 is index 395, with four slower calls above it.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Times each call separately, so percentiles can be taken. Space is reserved beforehand and the
// end time is read before the sample is stored, which keeps the bookkeeping out of the figures.
template <class F>
std::vector<double> time_calls(int calls, F&& fn) {
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "build/src/app/skin";
    // Fewer than 200 calls are raised to 200, as is text that is no number, which atoi reads as 0.
    const int calls = argc > 2 ? std::max(200, std::atoi(argv[2])) : 400;
    const std::vector<std::filesystem::path> candidates{folder};
    // An untimed first read: it stops early on an unreadable folder and supplies the text for the
    // parse runs.
    const auto first = norvik::pet::read_skin_files(candidates);
    if (!first) {
        std::fprintf(stderr, "skin non leggibile in %s: %s\n", folder.c_str(), first.error().c_str());
        return 1;
    }
    const std::string reply = norvik::pet::to_json(*first).dump();
    // Gathers a size from every result so the timed work has a use; the exit code at the end
    // depends on it, 0 when anything was produced.
    std::size_t sink = 0;
    const auto load = time_calls(calls, [&] {
        auto skin = norvik::pet::read_skin_files(candidates);
        sink += norvik::pet::to_json(*skin).dump().size();
    });
    const auto parse = time_calls(calls, [&] { sink += nlohmann::json::parse(reply).size(); });
    std::printf("shipped skin: %zu files, reply %zu bytes, %d calls each\n", first->files.size(), reply.size(), calls);
    std::printf("  read_skin_files + reply text: p50 %.3f ms, p99 %.3f ms\n", percentile(load, 0.5), percentile(load, 0.99));
    std::printf("  JSON parse of the same text:  p50 %.3f ms, p99 %.3f ms\n", percentile(parse, 0.5), percentile(parse, 0.99));
    std::printf("  ratio (p50): %.2f\n", percentile(load, 0.5) / percentile(parse, 0.5));
    return sink == 0;
}
