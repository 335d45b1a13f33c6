/*
 * Cuts an optional base folder off a path and puts it back later. to_stored_path compares
 * normalised paths part by part and keeps what follows the base; from_stored_path appends those
 * pieces to the base it is given, which may be another one by then. The flag has to travel with
 * the text, as it alone tells a cut path from a whole one. short_folder_label works on the text
 * alone.
 */
#include "store/stored_paths.h"

#include <vector>

namespace norvik {
namespace fs = std::filesystem;

namespace {

// The named parts of a normalised path: no root, no empty trailing part.
std::vector<fs::path> parts_of(const fs::path& p) {
    std::vector<fs::path> parts;
    for (const auto& part : p.relative_path()) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

StoredPath to_stored_path(const std::optional<fs::path>& base, const fs::path& path) {
    if (!base) return {path.string(), false};
    // Used for the comparison and the cut text; the unflagged returns give the path as it came in.
    const fs::path norm_path = path.lexically_normal();
    const fs::path norm_base = base->lexically_normal();
    if (norm_path.root_path() != norm_base.root_path()) return {path.string(), false};

    const auto base_parts = parts_of(norm_base);
    const auto path_parts = parts_of(norm_path);
    if (path_parts.size() < base_parts.size()) return {path.string(), false};
    // Whole parts are compared, so /media/stick2 does not count as lying below /media/stick.
    for (std::size_t i = 0; i < base_parts.size(); ++i) {
        if (path_parts[i] != base_parts[i]) return {path.string(), false};
    }
    // Stays empty when the path is the base itself; from_stored_path then returns the base.
    std::string text;
    for (std::size_t i = base_parts.size(); i < path_parts.size(); ++i) {
        const auto& part = path_parts[i];
        if (part == "." || part == "..") continue;
        if (!text.empty()) text += '/';
        text += part.string();
    }
    return {std::move(text), true};
}

fs::path from_stored_path(const std::optional<fs::path>& base, std::string_view text, bool relative_to_base) {
    if (!relative_to_base || !base) return fs::path(std::string(text));
    fs::path out = *base;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        // The last piece runs to the end of the text; start then becomes size + 1, which ends the
        // loop.
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out /= std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string short_folder_label(std::string_view folder) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        // The end of the text closes the last piece as a separator would.
        if (i == folder.size() || folder[i] == '/' || folder[i] == '\\') {
            if (i > start) pieces.push_back(folder.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string label;
    for (std::size_t i = pieces.size() > 2 ? pieces.size() - 2 : 0; i < pieces.size(); ++i) {
        if (!label.empty()) label += '/';
        label += pieces[i];
    }
    return label;
}

}  // namespace norvik
