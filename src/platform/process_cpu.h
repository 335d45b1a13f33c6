#pragma once
// The processor time of this program's helper processes, which cannot say
// what they cost themselves: the web engine's page processes, above all.
#include <chrono>
#include <map>
#include <string_view>

namespace norvik::platform {

// The processor time (user and system) each process descending from this
// one has used so far, by process number, for those whose name as the
// system keeps it (at most 15 bytes) begins with `name_prefix`. Processes
// that end while they are read are left out.
std::map<int, std::chrono::nanoseconds> descendant_cpu_times(std::string_view name_prefix);

}  // namespace norvik::platform
