#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::platform {

// Full path of the running executable.
std::expected<std::filesystem::path, std::string> current_executable();

}  // namespace norvik::platform
