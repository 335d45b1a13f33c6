/*
 * Shortens a folder path to the name a user would know it by, converting it to UTF-8 for display.
 */
#include "desktop/menu/display_text.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace norvik::desktop {
namespace fs = std::filesystem;
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path without separators at its end, a lone root excepted.
fs::path without_trailing_separators(const fs::path& p) {
    // "/a/b//" becomes "/a/b"; without this, filename() would be empty for a path ending in a
    // separator.
    std::string text = p.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

}  // namespace

std::string path_for_display(const fs::path& folder) {
    const fs::path p = without_trailing_separators(folder);
    const fs::path name_part = p.filename();
    if (name_part.empty()) return utf8_lossy(p.native());
    const std::string name = utf8_lossy(name_part.native());
    if (all_digits(name)) {
        const std::string parent = utf8_lossy(p.parent_path().filename().native());
        // "/x/Fatture/2024" gives "Fatture/2024", but "/2024" gives "2024", as the root has no
        // name to put before it.
        if (p.has_parent_path() && !parent.empty() && p.parent_path() != p) return parent + "/" + name;
    }
    return name;
}

}  // namespace norvik::desktop
