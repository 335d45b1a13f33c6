#pragma once
// The machine's load, printed beside figures taken on a shared machine.
#include <string>

namespace norvik::bench {

// The three load averages (1, 5 and 15 minutes) as /proc/loadavg has them,
// "1.42 6.05 9.86"; "?" when they cannot be read.
std::string load_average();

}  // namespace norvik::bench
