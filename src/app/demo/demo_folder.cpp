/*
 * Picks the folder of a demo run, makes sure it may be used, and hands back a freshly emptied
 * `data` folder inside it. demo_folder only works out the path; prepare_demo_folder does the work
 * in a fixed order: create, open, check the owner, check or write the marker, lock, remove `data`,
 * make it again. The marker is settled before anything is deleted, so a folder with foreign files
 * is refused untouched.
 */
#include "app/demo/demo_folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/demo/tree_removal.h"
#include "app/portable.h"
#include "core/language.h"
#include "core/text_util.h"
#include "platform/user_temp.h"

namespace norvik::app {
namespace fs = std::filesystem;
namespace {

constexpr BiText kCannotUse{"La modalità demo non può usare {}: {}", "Demo mode can't use {}: {}"};
constexpr BiText kForeignFolder{
    "La cartella {} esiste già e non è della modalità demo: non la tocco.",
    "The folder {} already exists and isn't a demo folder: I won't touch it."};
constexpr BiText kDemoAlreadyOpen{"La modalità demo è già aperta.", "Demo mode is already open."};
constexpr BiText kNotOwned{"appartiene a un altro utente", "it belongs to another user"};

std::string errno_text() { return std::strerror(errno); }

// An open folder descriptor, closed on every path out.
class FolderFd {
public:
    // Takes over the descriptor. A negative one, from a failed open, is allowed: the caller tests
    // get() and the destructor skips the close.
    explicit FolderFd(int fd) : fd_(fd) {}
    ~FolderFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor number twice.
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool has_marker(int dir_fd) {
    // Links are followed; a folder of that name is no marker.
    struct stat st{};
    return ::fstatat(dir_fd, kDemoMarker, &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::expected<bool, std::string> is_empty(int dir_fd) {
    // closedir also closes the descriptor given to fdopendir, so the listing runs on a duplicate
    // and the caller's dir_fd stays open.
    const int listing = ::dup(dir_fd);
    if (listing < 0) return std::unexpected(errno_text());
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        // Saved first, because close may change errno.
        const std::string why = errno_text();
        ::close(listing);
        return std::unexpected(why);
    }
    bool empty = true;
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    const int err = errno;
    ::closedir(dir);
    // A read error counts only while no entry was seen: one entry already proves the folder isn't
    // empty.
    if (empty && err != 0) return std::unexpected(std::string(std::strerror(err)));
    return empty;
}

std::expected<void, std::string> write_marker(int dir_fd) {
    const int fd = ::openat(dir_fd, kDemoMarker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno_text());
    const auto written = ::write(fd, kDemoMarkerText.data(), kDemoMarkerText.size());
    // Taken before close, which may overwrite the errno left by write.
    const std::string why = errno_text();
    const bool closed = ::close(fd) == 0;
    if (written != static_cast<ssize_t>(kDemoMarkerText.size())) return std::unexpected(why);
    if (!closed) return std::unexpected(errno_text());
    return {};
}

}  // namespace

std::expected<fs::path, std::string> demo_folder(const std::optional<fs::path>& portable_data) {
    if (portable_data) return *portable_data / "demo";
    auto temp = platform::user_temp_dir();
    if (!temp) return std::unexpected(demo_refusal("Norvik-demo", temp.error()));
    return *temp / "Norvik-demo";
}

std::string demo_refusal(const fs::path& folder, std::string_view error) {
    return fill(kCannotUse.pick(), {folder.string(), error});
}

std::expected<fs::path, std::string> prepare_demo_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(demo_refusal(folder, ec.message()));

    // Everything below works on this descriptor: the folder checked is the
    // folder changed, even if its name is swapped meanwhile.
    const FolderFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(demo_refusal(folder, errno_text()));
    struct stat st{};
    if (::fstat(dir.get(), &st) != 0) return std::unexpected(demo_refusal(folder, errno_text()));
    if (st.st_uid != ::getuid()) return std::unexpected(demo_refusal(folder, kNotOwned.pick()));

    // A marked folder is accepted whatever else it holds. An unmarked one must be empty, and gets
    // its marker before the lock and the emptying.
    if (!has_marker(dir.get())) {
        auto empty = is_empty(dir.get());
        if (!empty) return std::unexpected(demo_refusal(folder, empty.error()));
        if (!*empty) return std::unexpected(fill(kForeignFolder.pick(), {folder.string()}));
        if (auto marked = write_marker(dir.get()); !marked) {
            return std::unexpected(demo_refusal(folder, marked.error()));
        }
    }

    // The lock comes before the emptying: a second demo start never touches
    // the data of the run that holds the folder.
    const auto lock = lock_data_folder(folder);
    if (!lock) return std::unexpected(demo_refusal(folder, lock.error()));
    if (*lock == platform::LockOutcome::busy) return std::unexpected(std::string(kDemoAlreadyOpen.pick()));

    if (auto removed = remove_tree_at(dir.get(), "data"); !removed) {
        return std::unexpected(demo_refusal(folder, removed.error().message()));
    }
    // mkdirat fails on an existing name, so this succeeds only if the removal above really cleared
    // `data`. Mode 0700 keeps other users out.
    if (::mkdirat(dir.get(), "data", 0700) != 0) return std::unexpected(demo_refusal(folder, errno_text()));
    return folder / "data";
}

}  // namespace norvik::app
