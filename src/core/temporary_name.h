#pragma once
// The names of files being written before they get their real name: a copy in
// progress, a settings file being replaced, a model being downloaded. A folder
// entry holds at most 255 bytes, so a temporary name built from a long final
// name must still fit, and two long final names must not share one.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvik {

// The longest name one folder entry can have, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// prefix + name + suffix. When that passes kMaxFileNameBytes, the name is cut
// between characters and "~" with 8 hex digits of the whole name's SHA-256
// takes the cut part's place, so the result always fits and keeps its prefix
// and suffix (what finds leftovers of interrupted writes).
std::string temporary_name(std::string_view name, std::string_view prefix, std::string_view suffix);

// The temporary name of `target`'s file name beside it, in the same folder.
std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view prefix,
                                            std::string_view suffix);

}  // namespace norvik
