#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace norvik::platform {

// Full path of the running executable.
std::expected<std::filesystem::path, std::string> current_executable();

// What the system tells of a running process.
struct ProcessFacts {
    // It runs as the user this program runs as.
    bool this_user = false;
    // When it started, to about a second.
    std::chrono::system_clock::time_point started;
    // Names this process and no other as long as the computer runs and
    // across its restarts: its number is given to new processes again, this
    // text never is.
    std::string identity;
};

// None when there is no such process (or it cannot be looked at).
std::optional<ProcessFacts> process_facts(int pid);

// This computer's name on the network; empty when the system has none.
std::string host_name();

}  // namespace norvik::platform
