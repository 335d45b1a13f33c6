/*
 * Deletes an entry and everything below it, depth first, working through open folder descriptors
 * and single names rather than full paths. A folder is emptied by recursion before it is removed
 * itself, and the first failure stops the work, leaving what remains in place.
 */
#include "app/demo/tree_removal.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace norvik::app {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Every entry of the folder, read before any is removed.
std::expected<std::vector<std::string>, std::error_code> entries_of(int fd) {
    // closedir will close this duplicate; the caller still needs `fd` to remove the children.
    const int listing = ::dup(fd);
    if (listing < 0) return std::unexpected(last_error());
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        const auto ec = last_error();
        ::close(listing);
        return std::unexpected(ec);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
        // Cleared again each round, since storing the name may change errno and pass for a read
        // error.
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    return names;
}

}  // namespace

std::expected<void, std::error_code> remove_tree_at(int dir_fd, const char* name) {
    // Files and links (also links to folders) go with one unlink.
    if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return {};
    // Linux answers EISDIR for a folder, POSIX names EPERM; anything else is a real failure.
    if (errno != EISDIR && errno != EPERM) return std::unexpected(last_error());
    // O_NOFOLLOW makes the open fail if the name has meanwhile become a link.
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    auto names = entries_of(fd);
    std::expected<void, std::error_code> result;
    if (!names) {
        result = std::unexpected(names.error());
    } else {
        for (const auto& child : *names) {
            if (auto removed = remove_tree_at(fd, child.c_str()); !removed) {
                result = removed;
                break;
            }
        }
    }
    ::close(fd);
    if (!result) return result;
    // Works only on an empty folder, hence after the children. One that has already gone counts as
    // removed.
    if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return std::unexpected(last_error());
    return {};
}

}  // namespace norvik::app
