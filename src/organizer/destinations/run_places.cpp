/*
 * Collects the facts that decide where tidied documents go, and turns paths into text and names
 * into single path components.
 */
#include "organizer/destinations/run_places.h"

#include "core/demo_root.h"
#include "core/unicode_text.h"
#include "platform/shell.h"

namespace norvik::organizer {

RunPlaces run_places(std::optional<std::filesystem::path> portable_folder, std::string machine) {
    return RunPlaces{std::move(portable_folder), std::move(machine), demo_documents_root(),
                     [] { return platform::known_folder_path(platform::KnownFolder::desktop); }};
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path join_name(const std::filesystem::path& dir, std::string_view name) {
    std::string component(name);
    for (char& c : component) {
        // "/etc" becomes "_etc": left as it was, an absolute name would make operator/ discard
        // `dir`.
        if (c == '/' || c == '\0') c = '_';
    }
    // "" becomes "_" and ".." becomes "_..", so the result stays below `dir`.
    if (component.empty() || component == "." || component == "..") component = "_" + component;
    return dir / component;
}

}  // namespace norvik::organizer
