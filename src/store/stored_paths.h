#pragma once
// How the archive stores paths. In a portable run a path below the program's
// folder is kept relative to it, with "/" between its parts, so documents are
// found again when the drive is mounted somewhere else.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvik {

struct StoredPath {
    std::string text;
    bool relative_to_base = false;  // the on_stick / source_on_stick flag
    bool operator==(const StoredPath&) const = default;
};

// The path is normalised ("a/../b" is "b") before the prefix test, so a path
// that only passes through the base folder is not taken for one inside it.
StoredPath to_stored_path(const std::optional<std::filesystem::path>& base, const std::filesystem::path& path);

// A flagged text is re-based on `base` (each non-empty "/" piece appended);
// otherwise, or without a base, the text is the path.
std::filesystem::path from_stored_path(const std::optional<std::filesystem::path>& base, std::string_view text,
                                       bool relative_to_base);

// The last two folder names of a stored folder text, joined with "/":
// ".../Desktop/Fatture" reads "Desktop/Fatture". Splits at "/" and "\".
std::string short_folder_label(std::string_view folder);

}  // namespace norvik
