/*
 * Compares folders for the settings' equality, reducing each path to one form first.
 */
#include "settings/config.h"

#include <algorithm>

namespace norvik {
namespace fs = std::filesystem;

bool same_folder(const fs::path& a, const fs::path& b) {
    // A closing separator adds an empty last component; the folder is the same.
    auto without_closing_slash = [](const fs::path& p) {
        // "/a/b//" becomes "/a/b", while the size check keeps "/" from turning into an empty path.
        std::string s = p.native();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return fs::path(std::move(s));
    };
    return without_closing_slash(a) == without_closing_slash(b);
}

bool same_folder(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
    // Two absent folders match; an absent one differs from any present one.
    if (!a || !b) return a.has_value() == b.has_value();
    return same_folder(*a, *b);
}

bool same_folders(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
    // Passing both ends makes lists of different length unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const fs::path& x, const fs::path& y) { return same_folder(x, y); });
}

}  // namespace norvik
