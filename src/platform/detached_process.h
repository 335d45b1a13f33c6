#pragma once
// Processes that outlive or outwait this one: a program started in a
// session of its own that nobody waits for, the wait for another process's
// end, and the question whether any process still holds files in a folder.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace norvik::platform {

// Starts `program` with `args` in a new session, with standard input, output
// and error on the null device, in `folder`, with the environment of this
// process and no signal at this process's death. Never waited for.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                const std::filesystem::path& folder);

// Waits without a limit until process `pid` has ended; returns at once when
// no such process can be waited for (gone already, or an id above the
// system's highest process id).
void wait_for_process_end(std::uint32_t pid);

// True while some process this user can see holds an open file under
// `folder` (the folder itself included).
bool files_held_under(const std::filesystem::path& folder);

}  // namespace norvik::platform
