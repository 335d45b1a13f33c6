// Finding a command by name: the dispatcher's allocation-free lookup beside
// the standard hash map of the same names.
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "commands/command_id.h"

namespace {
using namespace norvik::commands;

// The list is built once, on the first call, which falls inside a timed loop; later passes only
// read it.
const std::vector<std::string>& probes() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (auto id : all_commands()) v.emplace_back(command_name(id));
        v.emplace_back("Add_note");
        v.emplace_back("plugin:event|listen");
        return v;
    }();
    return names;
}

// One iteration looks up the whole probe list, so the reported time is per pass, not per name.
// DoNotOptimize keeps the unused results from being optimised away.
void FindCommand(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& n : probes()) benchmark::DoNotOptimize(find_command(n));
    }
}
BENCHMARK(FindCommand);

void StdUnorderedMap(benchmark::State& state) {
    std::unordered_map<std::string, CommandId> map;
    // Filled before the timed loop, so only the lookups count.
    for (auto id : all_commands()) map.emplace(std::string(command_name(id)), id);
    for (auto _ : state) {
        for (const auto& n : probes()) benchmark::DoNotOptimize(map.find(n));
    }
}
BENCHMARK(StdUnorderedMap);

}  // namespace

BENCHMARK_MAIN();
