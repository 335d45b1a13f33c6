/*
 * Climbs from a folder towards the root, one level per pass, removing folders that list nothing
 * but clutter. The first obstacle ends the climb, since a parent can't go while its child remains.
 */
#include "organizer/run/empty_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "organizer/destinations/run_places.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kClutter = {".DS_Store", "Thumbs.db", "desktop.ini"};

bool is_clutter(const std::string& name) {
    for (auto c : kClutter) {
        if (name == c) return true;
    }
    return false;
}

}  // namespace

// With /a/b/c and 2 levels, c goes, then b, and /a stays.
void remove_empty_folders(const fs::path& folder, std::uint32_t levels) {
    fs::path current = folder;
    for (std::uint32_t i = 0; i < levels; ++i) {
        if (current.empty()) return;
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        if (ec) return;
        std::vector<fs::path> clutter;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return;
            struct stat entry {};
            // A folder or link that bears a clutter name counts as content.
            if (!is_clutter(it->path().filename().native()) || ::lstat(it->path().c_str(), &entry) != 0 ||
                !S_ISREG(entry.st_mode)) {
                return;
            }
            clutter.push_back(it->path());
        }
        // A failed increment yields the end iterator, so the loop exits before its own check sees
        // the error; a half-read folder must keep its clutter.
        if (ec) return;
        for (const auto& file : clutter) {
            if (::unlink(file.c_str()) != 0) return;
        }
        // rmdir refuses a folder that isn't empty, so a file that arrived after the listing
        // survives.
        if (::rmdir(current.c_str()) != 0) {
            log::get("norvik_lib::organizer")
                ->warn("cartella {} non rimossa: {}", path_text(current),
                       std::error_code(errno, std::system_category()).message());
            return;
        }
        const fs::path parent = current.parent_path();
        if (parent == current) return;
        current = parent;
    }
}

}  // namespace norvik::organizer
