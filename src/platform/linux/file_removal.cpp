/*
 * Deletes single files and whole folder trees, and turns system error numbers into readable text.
 * Tree removal opens the top folder without following a link, lets a recursive helper empty it
 * through calls relative to open descriptors, then removes the bare folder by its path. A failure
 * does not stop the work: it becomes one line in the returned list and the remaining entries are
 * still tried.
 */
#include "platform/file_removal.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/os_errors.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

// Empties the folder open at `dir` (which it closes), recording failures
// under `shown`.
void empty_folder(int dir, const std::string& shown, std::vector<std::string>& errors) {
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        errors.push_back(shown + ": " + os_error_text(errno_code()));
        ::close(dir);
        return;
    }
    // The listing is read to its end before anything is deleted, so the walk never runs over a
    // folder that its own deletions are changing.
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        entries.emplace_back(name, S_ISDIR(st.st_mode));
    }
    for (const auto& [name, is_dir] : entries) {
        const std::string child = shown + "/" + name;
        if (is_dir) {
            // O_NOFOLLOW matters even though the entry was listed as a folder: if a link has taken
            // its place since, the open fails instead of leading the deletion outside the tree.
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (errno != ENOENT) errors.push_back(child + ": " + os_error_text(errno_code()));
                continue;
            }
            empty_folder(sub, child, errors);
        }
        // A link was not followed when it was listed, so it is unlinked itself and its target
        // stays. A subfolder that still holds something fails here too: if c in a/b/c cannot be
        // deleted, c, b and a each get a line.
        if (::unlinkat(dir, name.c_str(), is_dir ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
            errors.push_back(child + ": " + os_error_text(errno_code()));
        }
    }
    ::closedir(listing);  // closes `dir`
}

}  // namespace

// For ENOENT this gives "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& ec) {
    return std::strerror(ec.value()) + std::string(" (os error ") + std::to_string(ec.value()) + ")";
}

// ENOTDIR counts as well: when a parent on the path is a plain file, nothing can exist below it.
bool is_not_there(const std::error_code& ec) { return ec.value() == ENOENT || ec.value() == ENOTDIR; }

std::error_code remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0) return {};
    return errno_code();
}

std::vector<std::string> remove_folder_tree(const fs::path& folder) {
    std::vector<std::string> errors;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            // A link or a file where the folder was: it goes itself.
            if (::unlink(folder.c_str()) != 0 && errno != ENOENT) {
                errors.push_back(folder.string() + ": " + os_error_text(errno_code()));
            }
        } else if (errno != ENOENT) {
            errors.push_back(folder.string() + ": " + os_error_text(errno_code()));
        }
        return errors;
    }
    empty_folder(dir, folder.string(), errors);
    // The helper has already closed the descriptor, so the folder is removed by path; one that
    // vanished meanwhile is no error.
    if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) {
        errors.push_back(folder.string() + ": " + os_error_text(errno_code()));
    }
    return errors;
}

}  // namespace norvik::platform
