#pragma once
// Runs a standard tool for a side-by-side benchmark: its output thrown away,
// the caller waiting for its end.
#include <string>
#include <vector>

namespace norvik::bench {

// True when the program ran and exited with 0. `extra_env` entries ("NAME=value")
// are added to this process's environment for the tool.
bool run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

}  // namespace norvik::bench
