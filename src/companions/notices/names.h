#pragma once
// How paths are named in messages.
#include <filesystem>
#include <string>

namespace norvik::companions {

// The last component as text (invalid sequences replaced); the whole path
// when it has no last component (the root, a path ending in "..").
std::string display_name(const std::filesystem::path& path);

}  // namespace norvik::companions
