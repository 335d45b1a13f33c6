#include "platform/own_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "platform/linux/os_errors.h"
#include "platform/regular_file.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxSetAside = 999;

struct ErrorWords {
    int error;
    BiText text;
};

constexpr ErrorWords kFolderErrors[] = {
    {EACCES, {"permesso negato", "permission denied"}},
    {EPERM, {"permesso negato", "permission denied"}},
    {EROFS, {"il disco è di sola lettura", "the disk is read-only"}},
    {ENOSPC, {"il disco è pieno", "the disk is full"}},
    {EDQUOT, {"lo spazio concesso sul disco è finito", "the disk quota is used up"}},
    {ENOTDIR, {"una parte del percorso non è una cartella", "part of the path is not a folder"}},
    {ENOENT, {"una parte del percorso non esiste", "part of the path does not exist"}},
    {EEXIST, {"al suo posto c'è qualcos'altro", "something else is in its place"}},
    {ENAMETOOLONG, {"percorso troppo lungo", "path too long"}},
    {ELOOP, {"troppi collegamenti simbolici nel percorso", "too many symbolic links in the path"}},
    {EIO, {"errore del disco", "disk error"}},
};
constexpr BiText kOtherError{"errore del sistema {}", "system error {}"};
constexpr BiText kNotSetAside{"al suo posto c'è qualcos'altro e non riesco a spostarlo ({})",
                              "something else is in its place and it can't be moved ({})"};

// Renames the entry at `from` to `to` only when `to` is free; on a file
// system without that rename, a second name and the first one's removal do
// the same (both act on the entry, never on what a link leads to).
std::error_code rename_to_free_name(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno_code();
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno_code();
    if (::unlink(from.c_str()) != 0 && errno != ENOENT) {
        const auto error = errno_code();
        (void)::unlink(to.c_str());
        return error;
    }
    return {};
}

// Moves what stands at `folder` to the first free set-aside name beside it.
std::expected<void, std::string> set_aside(const fs::path& folder) {
    const std::string what = non_file_at(folder).value_or("un file");
    std::error_code last;
    for (int n = 1; n <= kMaxSetAside; ++n) {
        fs::path aside = folder;
        aside += ".messo-da-parte-" + std::to_string(n);
        last = rename_to_free_name(folder, aside);
        if (!last) {
            log::get("norvik_lib")
                ->warn("{} non era una cartella ({}): messo da parte in {}", folder.string(), what,
                       aside.string());
            return {};
        }
        if (last.value() == ENOENT) return {};  // gone meanwhile
        if (last.value() != EEXIST) break;
    }
    return std::unexpected(fill(kNotSetAside.pick(), {folder_error_text(last)}));
}

// Makes the one folder `folder`, its parent being there.
std::expected<void, std::string> make_own_level(const fs::path& folder) {
    // Something put back at the name after it was set aside is met again;
    // a few rounds, not forever.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::mkdir(folder.c_str(), 0777) == 0) return {};
        if (errno != EEXIST) return std::unexpected(folder_error_text(errno_code()));
        struct stat followed {};
        if (::stat(folder.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode)) return {};
        struct stat entry {};
        if (::lstat(folder.c_str(), &entry) != 0) {
            if (errno == ENOENT) continue;
            return std::unexpected(folder_error_text(errno_code()));
        }
        if (S_ISDIR(entry.st_mode)) return {};
        if (auto moved = set_aside(folder); !moved) return moved;
    }
    return std::unexpected(folder_error_text(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

std::string folder_error_text(const std::error_code& error) {
    for (const auto& words : kFolderErrors) {
        if (error.value() == words.error) return std::string(words.text.pick());
    }
    return fill(kOtherError.pick(), {std::to_string(error.value())});
}

std::expected<void, std::string> make_own_folder(const fs::path& folder, std::size_t own_levels) {
    // "a/b/" names the folder b too.
    fs::path at = folder.has_filename() ? folder : folder.parent_path();
    std::vector<fs::path> own;
    for (std::size_t i = 0; i < own_levels && at.has_filename(); ++i) {
        own.insert(own.begin(), at);
        at = at.parent_path();
    }
    // Above the program's own folders, nothing is moved: they are the user's.
    if (!at.empty()) {
        std::error_code ec;
        fs::create_directories(at, ec);
        if (ec) return std::unexpected(folder_error_text(ec));
    }
    for (const auto& level : own) {
        if (auto made = make_own_level(level); !made) return made;
    }
    return {};
}

}  // namespace norvik::platform
