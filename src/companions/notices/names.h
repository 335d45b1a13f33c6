#pragma once
// How paths and long names are shown in messages.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvik::companions {

// The last component as text (invalid sequences replaced); the whole path
// when it has no last component (the root, a path ending in "..").
std::string display_name(const std::filesystem::path& path);

// At most `n` characters, cut in the middle with "…" and keeping the
// extension: a 70-character "….pdf" name shortened to 60 keeps its first 51
// characters, "…", and its last 8.
std::string shorten_name(std::string_view text, std::size_t n);

}  // namespace norvik::companions
