/*
 * Decides which folders a search of the PC walks. Candidates are either the demo folder alone or
 * the user's known folders followed by the extra ones from the settings, which are first filtered
 * by spelling, machine and mount. A last pass drops candidates that are missing or lie inside
 * another one, so no folder is walked twice. Extra folders that can't be used are reported by name
 * beside the roots, and a flag tells when some belong to another computer.
 */
#include "search/files/search_roots.h"

#include <algorithm>
#include <cstdlib>

#include "core/demo_documents.h"
#include "core/unicode_text.h"
#include "platform/shell.h"
#include "platform/system_info.h"

namespace norvik::search {
namespace {

namespace fs = std::filesystem;

// Compares whole components, so "a/../b" is caught while a folder named "a..b" passes.
bool has_dot_dot(const fs::path& p) {
    for (const auto& part : p) {
        if (part == "..") return true;
    }
    return false;
}

// The error code keeps is_directory from throwing; a folder whose status can't be read counts as
// missing. Links to folders are followed.
bool existing_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

// The text that names an extra folder in the chat's note.
std::string folder_name(const fs::path& p) {
    std::string text = p.native();
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    const std::size_t slash = text.find_last_of("/\\");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    // Only a bare root gets here: "/" keeps its one character in the loop above and leaves nothing
    // after the slash. "/mnt/photos/" gives "photos".
    if (name.empty()) name = p.native();
    return utf8_lossy(name);
}

// Resolves links, so two spellings of one folder get the same key. If that fails, the path is only
// tidied as text.
fs::path key_of(const fs::path& p) {
    std::error_code ec;
    fs::path canonical = fs::canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

bool is_home(const fs::path& p, const std::optional<fs::path>& home) {
    if (!home) return false;
    if (p.lexically_normal() == home->lexically_normal()) return true;
    // Catches what the text comparison misses, such as a link to the home folder or a trailing
    // slash. Without this check a known folder set to the home would make all of it a root.
    std::error_code ec;
    return fs::equivalent(p, *home, ec) && !ec;
}

}  // namespace

bool double_slash(const fs::path& path) {
    const std::string& s = path.native();
    return s.size() >= 2 && ((s[0] == '\\' && s[1] == '\\') || (s[0] == '/' && s[1] == '/'));
}

bool foreign_path(const fs::path& path) {
    const std::string& s = path.native();
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Goes component by component, so "/a/bc" is not within "/a/b", as a plain prefix test would say.
// A path is within itself.
bool path_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
        ++i;
    }
    return true;
}

KnownFolders known_folders_now() {
    KnownFolders k;
    k.desktop = platform::known_folder_path(platform::KnownFolder::desktop);
    k.documents = platform::known_folder_path(platform::KnownFolder::documents);
    k.downloads = platform::known_folder_path(platform::KnownFolder::downloads);
    // A relative or unset HOME leaves home empty, and is_home is then false for every folder.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') k.home = fs::path(home);
    return k;
}

SearchRoots pc_search_roots(const SearchConfig& search, const std::optional<fs::path>& portable_root,
                            std::string_view machine_name, const KnownFolders& known,
                            const std::optional<fs::path>& demo_root) {
    SearchRoots out;
    std::vector<fs::path> candidates;
    if (demo_root) {
        candidates.push_back(*demo_root);
    } else {
        std::vector<fs::path> kept;
        // The cap counts entries looked at, so one skipped below still uses up a place.
        const std::size_t looked = std::min(search.roots.size(), kMaxExtraRoots);
        for (std::size_t i = 0; i < looked; ++i) {
            const fs::path& entry = search.roots[i];
            // These entries are dropped without being named in unusable.
            if (entry.empty() || has_dot_dot(entry) || double_slash(entry) || foreign_path(entry)) continue;
            if (portable_root) {
                // A relative entry moves with the portable folder and holds on any machine. An
                // absolute one is used only on the machine the settings name; elsewhere it just
                // raises the flag.
                if (entry.is_relative()) {
                    kept.push_back(*portable_root / entry);
                } else if (search.roots_machine && *search.roots_machine == machine_name) {
                    kept.push_back(entry);
                } else {
                    out.other_computer = true;
                }
            } else if (entry.is_absolute()) {
                kept.push_back(entry);
            }
        }
        std::vector<fs::path> usable;
        for (const auto& entry : kept) {
            // Tested before existing_folder, so this loop doesn't query a network mount, which
            // could block. The slashes are tested again because an entry joined to the portable
            // root takes on that root's beginning.
            if (double_slash(entry) || platform::on_network_mount(entry)) {
                out.unusable.push_back(folder_name(entry));
                continue;
            }
            // A missing folder is named but still handed on; the pass over the candidates tests it
            // again.
            if (!existing_folder(entry)) out.unusable.push_back(folder_name(entry));
            usable.push_back(entry);
        }
        for (const auto& folder : {known.desktop, known.documents, known.downloads}) {
            if (!folder || double_slash(*folder) || platform::on_network_mount(*folder) || is_home(*folder, known.home)) continue;
            candidates.push_back(*folder);
        }
        candidates.insert(candidates.end(), usable.begin(), usable.end());
    }

    // keys[i] is the resolved form of out.roots[i]. Both must be pushed and erased together.
    std::vector<fs::path> keys;
    for (const auto& candidate : candidates) {
        if (!candidate.is_absolute() || !existing_folder(candidate)) continue;
        const fs::path key = key_of(candidate);
        const bool covered = std::any_of(keys.begin(), keys.end(), [&](const fs::path& k) { return path_within(key, k); });
        if (covered) continue;
        // Drops earlier roots that lie inside the new one: with "/home/a/Desktop" kept, an extra
        // "/home/a" replaces it. Running backwards keeps the indexes still to visit valid after an
        // erase.
        for (std::size_t i = keys.size(); i-- > 0;) {
            if (path_within(keys[i], key)) {
                keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
                out.roots.erase(out.roots.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        keys.push_back(key);
        // The root keeps the spelling it was given; the resolved key serves only for comparing.
        out.roots.push_back(candidate);
    }
    return out;
}

SearchRoots pc_search_roots(const SearchConfig& search, const std::optional<fs::path>& portable_root,
                            std::string_view machine_name) {
    return pc_search_roots(search, portable_root, machine_name, known_folders_now(), demo_documents_root());
}

}  // namespace norvik::search
