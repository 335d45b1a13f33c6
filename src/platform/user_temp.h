#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::platform {

// The program's per-user temporary folder (mode 0700, owned by the user,
// never reached through a symbolic link): under $XDG_RUNTIME_DIR, else
// $TMPDIR or /tmp. Created when missing.
std::expected<std::filesystem::path, std::string> user_temp_dir();

}  // namespace norvik::platform
