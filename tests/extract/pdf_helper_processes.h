#pragma once
// The PDF helpers a test program started, as the system lists them, and
// stand-ins for the helper written as shell scripts.
#include <filesystem>
#include <string>
#include <vector>

namespace norvik::test {

struct HelperProcess {
    long pid;
    char state;
};

// The PDF helpers this test program started and has not collected: the idle ones
// kept for the next document, and any that died unseen ("Z").
std::vector<HelperProcess> helper_processes();

std::vector<char> helper_states();

// A stand-in for the helper, as a shell script in a folder of its own; the folder.
std::filesystem::path fake_helper(const std::filesystem::path& folder, const std::string& body);

}  // namespace norvik::test
