#pragma once
// Exclusive, non-blocking lock on a file, as used for the portable and demo
// folders and the single-instance check.
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::platform {

enum class LockOutcome { locked, busy };

// Opens (creating, never truncating) `lock_file` and tries an exclusive lock
// without waiting. On `locked` the descriptor stays open, close-on-exec, for
// the rest of the process, so the lock ends only with the process.
std::expected<LockOutcome, std::string> lock_for_process_life(const std::filesystem::path& lock_file);

}  // namespace norvik::platform
