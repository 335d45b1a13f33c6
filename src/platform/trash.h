#pragma once
// Moving a file to the user's Trash (the Recycle Bin of another system).
#include <expected>
#include <filesystem>
#include <string>

namespace norvik::platform {

// Moves the file to the Trash of its file system. A file system without a
// Trash, or one the user may not write to, fails; nothing is ever deleted in
// its place. The error is the system's text.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace norvik::platform
