/*
 * Compares the program's folders under the user's configuration, data and cache folders with the
 * journal written at the start, and removes what is new. clean_registry_from_journal leads: it
 * reads the journal, takes a fresh snapshot, reduces the difference to the topmost new folders
 * outside protected roots, deletes them, clears desktop entries, and then drops the journal and
 * returns a summary. Folders travel as keys, a tag and an encoded relative path, and are turned
 * back into paths only against the user's own base folders. Desktop entries are recognised by the
 * program they start or by a list file that outlives the run.
 */
#include "desktop/portable/cleanup.h"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "desktop/portable/desktop_entry.h"
#include "platform/app_dirs.h"
#include "platform/durable_file.h"
#include "platform/file_removal.h"

namespace norvik::desktop {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;

// This is both the folder watched under each base and the prefix a desktop entry's file name must
// have, so changing it changes what both parts of the clean-up find.
constexpr std::string_view kProgramName = "com.quarnet.norvik";
// Files that only an installed Norvik keeps: a root holding one is its data.
constexpr std::array<std::string_view, 2> kInstalledData{"config.json", "norvik.db"};

struct Root {
    std::string_view tag;
    fs::path base;
};

std::vector<Root> roots_of(const UserFolders& user) {
    std::vector<Root> out;
    for (const Root& r : {Root{"config", user.config}, Root{"data", user.data}, Root{"cache", user.cache}}) {
        // A base that could not be named is left out; joined to an empty base, the program's
        // folder would be looked up in the current directory.
        if (!r.base.empty()) out.push_back(r);
    }
    return out;
}

// path_of_key reverses this with decode_name, so the two must change together.
std::string key_of(std::string_view tag, const fs::path& relative) {
    return std::string(tag) + "/" + encode_name(relative.native());
}

// The folder a key names, from the user's folders (never from the journal).
std::optional<fs::path> path_of_key(const UserFolders& user, std::string_view key) {
    // Only the first slash splits off the tag. An unknown tag, or one whose base is empty, gives
    // no path, and the callers then delete nothing for it.
    const auto slash = key.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    for (const Root& r : roots_of(user)) {
        if (r.tag == key.substr(0, slash)) return r.base / decode_name(key.substr(slash + 1));
    }
    return std::nullopt;
}

// "data/com.quarnet.norvik" of "data/com.quarnet.norvik/logs".
std::string_view root_key_of(std::string_view key) {
    const auto first = key.find('/');
    if (first == std::string_view::npos) return key;
    const auto second = key.find('/', first + 1);
    return second == std::string_view::npos ? key : key.substr(0, second);
}

bool has_new_ancestor(std::string_view key, const std::set<std::string>& new_keys) {
    // Tests the prefixes that end before a slash: for "data/com.quarnet.norvik/logs" these are
    // "data" and "data/com.quarnet.norvik". The key itself is not tested, so a topmost new folder
    // does not count as its own ancestor.
    for (auto slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
        if (new_keys.contains(std::string(key.substr(0, slash)))) return true;
    }
    return false;
}

// Only a regular file is read (a pipe in a file's place would block).
// `own`: a file of the program's own in the data folder, where a link is not followed.
std::optional<std::string> read_bytes(const fs::path& p, bool own = false) {
    auto bytes = own ? platform::read_own_file(p) : platform::read_whole_file(p);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// A root that existed when the run started, or that holds an installed
// Norvik's settings or archive, is never touched.
bool protected_root(const UserFolders& user, std::string_view root_key, const Snapshot& before) {
    if (before.keys.contains(std::string(root_key))) return true;
    const auto root = path_of_key(user, root_key);
    // A root that cannot be resolved counts as protected, so doubt leads to no deletion.
    if (!root) return true;
    std::error_code ec;
    for (auto name : kInstalledData) {
        // The entry's own status is asked, so even a link with no target under one of these names
        // protects the root.
        if (fs::exists(fs::symlink_status(*root / name, ec))) return true;
    }
    return false;
}

std::set<std::string> read_tray_list(const fs::path& file) {
    std::set<std::string> names;
    const auto text = read_bytes(file, true);
    // An unreadable list, or one that is not UTF-8, counts as empty; entries are then recognised
    // by their program alone.
    if (!text || !is_valid_utf8(*text)) return names;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto name = trim_ascii_space(line);
        if (!name.empty()) names.emplace(name);
    }
    return names;
}

std::string tray_list_text(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

// Inside `folder` at any depth (a path equal to the folder does not count).
bool lies_inside(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The character after the prefix must be a slash: "/media/stick2/app" starts with
    // "/media/stick" but does not lie inside it.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The path as given and, where it differs, with its links resolved, so that a comparison still
// matches when one side was reached through a link. A path that does not exist has just the given
// form.
std::vector<std::string> forms_of(const fs::path& p) {
    std::vector<std::string> out{p.string()};
    std::error_code ec;
    const fs::path real = fs::canonical(p, ec);
    if (!ec && real != p) out.push_back(real.string());
    return out;
}

}  // namespace

UserFolders user_folders_from_environment() {
    UserFolders u;
    if (auto p = platform::user_base_dir(platform::UserBase::config)) u.config = *p;
    if (auto p = platform::user_base_dir(platform::UserBase::data)) u.data = *p;
    if (auto p = platform::user_base_dir(platform::UserBase::cache)) u.cache = *p;
    return u;
}

std::vector<std::string> enum_registry_names(const fs::path& folder, EntryKind kind) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A link to a folder is not a folder here; it is listed among the other entries, which
        // keeps the walk from leaving the root.
        const bool is_folder = it->symlink_status(ec).type() == fs::file_type::directory;
        if (ec) {
            // The loop condition reads the same error code, so without clearing it one unreadable
            // entry would end the listing.
            ec.clear();
            continue;
        }
        if (is_folder == (kind == EntryKind::folders)) names.push_back(it->path().filename().native());
    }
    return names;
}

Snapshot snapshot_webview_registry(const UserFolders& user) {
    Snapshot s;
    for (const Root& r : roots_of(user)) {
        // The walk starts at the program's own folder, not at the base, so folders of other
        // programs are not looked at. The stack replaces recursion.
        std::vector<fs::path> work{fs::path(kProgramName)};
        while (!work.empty()) {
            const fs::path relative = work.back();
            work.pop_back();
            const fs::path folder = r.base / relative;
            std::error_code ec;
            if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) continue;
            const std::string key = key_of(r.tag, relative);
            s.keys.insert(key);
            for (const auto& name : enum_registry_names(folder, EntryKind::others)) {
                s.values.emplace(key, encode_name(name));
            }
            for (const auto& name : enum_registry_names(folder, EntryKind::folders)) work.push_back(relative / name);
        }
    }
    return s;
}

std::vector<std::string> delete_registry_entries(const UserFolders& user, const RegistryCleanup& cleanup) {
    std::vector<std::string> errors;
    for (const auto& key : cleanup.keys) {
        const auto folder = path_of_key(user, key);
        if (!folder) continue;
        const auto failed = platform::remove_folder_tree(*folder);
        if (!failed.empty()) errors.push_back(fmt::format("{}: {}", key, fmt::join(failed, ", ")));
    }
    for (const auto& [key, name] : cleanup.values) {
        const auto folder = path_of_key(user, key);
        if (!folder) continue;
        const auto ec = platform::remove_file(*folder / decode_name(name));
        // An entry that has gone in the meantime is the wanted result, not a failure.
        if (ec && !platform::is_not_there(ec)) errors.push_back(key + " -> " + name + ": " + platform::os_error_text(ec));
    }
    return errors;
}

std::uint32_t remove_tray_icon_entries(const CleanupPlaces& places) {
    struct EntryFolder {
        std::string_view tag;
        fs::path path;
    };
    const std::vector<EntryFolder> folders{{"applications", places.user.data / "applications"},
                                           {"autostart", places.user.config / "autostart"}};
    const fs::path list_file = places.data / kTrayListFile;
    const std::set<std::string> listed = read_tray_list(list_file);
    // `listed` stays as read, to show at the end whether `known` has grown and the file needs
    // writing.
    std::set<std::string> known = listed;
    const std::vector<std::string> candidates = forms_of(places.portable_base);
    std::uint32_t removed = 0;
    bool any_folder = false;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(folder.path, ec))) continue;
        any_folder = true;
        for (const auto& file : enum_registry_names(folder.path, EntryKind::others)) {
            if (!file.starts_with(kProgramName) || !file.ends_with(".desktop")) continue;
            // The folder's tag is part of the name, so a menu entry and an autostart entry with
            // the same file name are remembered apart.
            const std::string name = std::string(folder.tag) + "/" + file;
            const auto text = read_bytes(folder.path / file);
            const auto exec = text ? desktop_entry_exec(*text) : std::nullopt;
            const auto program = exec ? exec_program(*exec) : std::nullopt;
            bool ours = false;
            if (program && fs::path(*program).is_absolute()) {
                // Both sides are compared in each of their forms; one match is enough.
                for (const auto& form : forms_of(*program)) {
                    for (const auto& c : candidates) ours = ours || lies_inside(form, c);
                }
            }
            // A listed entry whose program went with its folder (another mount
            // point of the same stick) is ours too; one that starts a program
            // that exists elsewhere is the user's.
            if (!ours && known.contains(name)) {
                std::error_code gone;
                ours = !program || !fs::exists(*program, gone);
            }
            if (!ours) continue;
            // Remembered before the removal is tried, so an entry that could not be removed is
            // still recognised by a later run when its program is gone.
            known.insert(name);
            const auto ec2 = platform::remove_file(folder.path / file);
            if (!ec2 || platform::is_not_there(ec2)) ++removed;
        }
    }
    if (!any_folder) return 0;
    if (known != listed) {
        // Replaced whole, whatever stood at the name: a FIFO there would hold the start.
        (void)platform::write_file_atomically(list_file, tray_list_text(known));
    }
    return removed;
}

std::optional<std::string> clean_registry_from_journal(const CleanupPlaces& places,
                                                       const std::optional<std::string>& session) {
    const fs::path journal_path = places.data / kJournalFile;
    std::error_code type_ec;
    if (!fs::is_regular_file(fs::symlink_status(journal_path, type_ec))) return std::nullopt;
    const auto bytes = read_bytes(journal_path, true);
    if (!bytes) return std::nullopt;
    std::string summary;
    // The cases are tried in order: unreadable, another session, another machine, then the
    // clean-up. Only the session case returns early and keeps the journal; the others go on to its
    // removal. A call without a session accepts the journal of any session.
    const auto journal = read_journal(*bytes);
    if (!journal) {
        summary = fill("giornale {} illeggibile ({}): registro non pulito", {journal_path.string(), journal.error()});
    } else if (session && journal->session != *session) {
        return std::nullopt;  // a later run's journal: it stays for that run
    } else if (journal->machine != places.machine) {
        summary = fill("giornale di un altro PC o utente ({}): lì le chiavi restano", {journal->machine});
    } else {
        // Taken before anything is deleted, since both lists below are worked out from it.
        const Snapshot now = snapshot_webview_registry(places.user);
        std::set<std::string> new_keys;
        for (const auto& k : now.keys) {
            if (!journal->before.keys.contains(k)) new_keys.insert(k);
        }
        RegistryCleanup cleanup;
        for (const auto& k : new_keys) {
            // If "data/com.quarnet.norvik" and "data/com.quarnet.norvik/logs" are both new, only
            // the first is listed, because removing it takes the second along. The cheap ancestor
            // test comes first, so the disk is asked just for topmost folders.
            if (has_new_ancestor(k, new_keys) || protected_root(places.user, root_key_of(k), journal->before)) continue;
            cleanup.keys.push_back(k);
        }
        for (const auto& v : now.values) {
            // An entry in or below a new folder needs no line of its own: the decision about that
            // folder covers it.
            if (journal->before.values.contains(v) || new_keys.contains(v.first) ||
                has_new_ancestor(v.first, new_keys) || protected_root(places.user, root_key_of(v.first), journal->before)) {
                continue;
            }
            cleanup.values.push_back(v);
        }
        const auto errors = delete_registry_entries(places.user, cleanup);
        const std::uint32_t tray = remove_tray_icon_entries(places);
        // The first two counts are of what was chosen for removal; failures among them follow
        // after "errori". The tray count holds just the entries that are gone.
        summary = fill("pulizia PC: {} chiavi, {} valori, {} icone del tray rimossi",
                       {std::to_string(cleanup.keys.size()), std::to_string(cleanup.values.size()),
                        std::to_string(tray)});
        if (!cleanup.keys.empty()) summary += fmt::format(" (chiavi: {})", fmt::join(cleanup.keys, ", "));
        if (!errors.empty()) summary += fmt::format("; errori: {}", fmt::join(errors, ", "));
    }
    std::error_code ec;
    // The journal goes last, so a run that stops during the clean-up leaves it in place for
    // another try.
    fs::remove(journal_path, ec);
    return summary;
}

// The check runs before the deadline is looked at, so a limit of zero still gives one try. Between
// tries it sleeps half a second, so the return can come a little after the limit. The steady clock
// keeps the wait independent of changes to the system time.
bool wait_webview_released(const fs::path& data, std::chrono::seconds limit, const HeldCheck& held) {
    const fs::path web = data / "webview";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!held(web)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(500ms);
    }
}

}  // namespace norvik::desktop
