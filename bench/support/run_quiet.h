#pragma once
// Runs a standard tool for a side-by-side benchmark: its output thrown away,
// the caller waiting for its end.
#include <string>
#include <vector>

namespace norvik::bench {

// True when the program ran and exited with 0. `extra_env` entries ("NAME=value")
// are added to this process's environment for the tool.
bool run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

// The file PATH finds for a program's name, looked up once before the rounds
// so that no round of the tool pays the search; the name itself when it holds
// a '/' or no folder of PATH has it.
std::string program_path(const std::string& name);

}  // namespace norvik::bench
