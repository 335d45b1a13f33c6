#include "platform/file_lock.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ascii_text.h"
#include "core/language.h"
#include "platform/linux/lock_files.h"
#include "platform/process.h"
#include "platform/regular_file.h"

namespace norvik::platform {

struct HeldFileAccess {
    static HeldFile make(int fd, std::filesystem::path path) { return HeldFile(fd, std::move(path)); }
};

struct CreatedLockAccess {
    static CreatedLock make(std::filesystem::path path, const struct stat& st) {
        return CreatedLock(std::move(path), st.st_dev, st.st_ino);
    }
};

namespace {

std::string lock_error_text(int err) { return std::strerror(err); }

constexpr BiText kFolderAtLockName{"al suo posto c'è una cartella: toglila, poi riapri Norvik",
                                   "a folder stands in its place: remove it, then start Norvik again"};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` still names the open file `fd`: a file removed or replaced
// after it was opened no longer does.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open_file{}, named{};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(open_file, named);
}

// Removes the entry at `path` when it is still the one `seen` describes. A
// folder there is not the program's to remove, and one that stays is why the
// name cannot be taken: trying again would only find it again.
std::expected<void, std::string> remove_entry_seen(const std::filesystem::path& path, const struct stat& seen) {
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0 || !same_file(named, seen)) return {};
    if (S_ISDIR(named.st_mode)) return std::unexpected(std::string(kFolderAtLockName.pick()));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(lock_error_text(errno));
    return {};
}

enum class Opened { locked, busy, missing, failed };

// Opens `path` and locks it without waiting; on `locked`, `fd` is the file
// the name speaks of now, not one removed between the open and the lock.
Opened open_locked(const std::filesystem::path& path, bool create, int& fd, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto opened = open_lock_file(path, create);
        if (!opened) {
            error = opened.error().message();
            return opened.error() == std::errc::no_such_file_or_directory && !create ? Opened::missing
                                                                                    : Opened::failed;
        }
        fd = *opened;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            fd = -1;
            error = lock_error_text(err);
            return err == EWOULDBLOCK ? Opened::busy : Opened::failed;
        }
        if (still_named(fd, path)) return Opened::locked;
        // Its holder removed it between our open and our lock: try the name again.
        ::close(fd);
        fd = -1;
    }
    error = lock_error_text(EAGAIN);
    return Opened::failed;
}

// What a created lock file says of its maker.
struct LockMaker {
    std::string host;
    int pid = 0;
    std::string identity;
};

std::string maker_text(const LockMaker& m) { return m.host + "\n" + std::to_string(m.pid) + "\n" + m.identity + "\n"; }

// A computer's name, a number and an identity fit in far less.
constexpr std::size_t kMakerTextLimit = 1024;

std::optional<LockMaker> parse_maker(std::string_view text) {
    LockMaker m;
    std::string_view lines[3];
    for (auto& line : lines) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    m.host = std::string(lines[0]);
    const auto [end, ec] = std::from_chars(lines[1].data(), lines[1].data() + lines[1].size(), m.pid);
    if (ec != std::errc{} || end != lines[1].data() + lines[1].size() || m.pid <= 0 || lines[2].empty()) {
        return std::nullopt;
    }
    m.identity = std::string(lines[2]);
    return m;
}

// Writes the maker's text into a new file at `temp`.
std::expected<void, std::string> write_new_file(const std::filesystem::path& temp, std::string_view text) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(lock_error_text(errno));
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(lock_error_text(err));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return std::unexpected(lock_error_text(errno));
    return {};
}

// Gives `temp` the name `file` unless `file` exists: a link is made whole or
// not at all, and a network file system answers for it. A reply lost on the
// way (an error though the link was made) shows as the second name on `temp`.
std::expected<bool, std::string> link_if_free(const std::filesystem::path& temp, const std::filesystem::path& file) {
    if (::link(temp.c_str(), file.c_str()) == 0) return true;
    const int err = errno;
    struct stat st{};
    if (::stat(temp.c_str(), &st) == 0 && st.st_nlink == 2) return true;
    if (err == EEXIST) return false;
    return std::unexpected(lock_error_text(err));
}

}  // namespace

std::expected<int, std::error_code> open_lock_file(const std::filesystem::path& path, bool create) {
    if (create) {
        auto own = open_own_file(path, OwnFileMode::keep);
        if (!own) return std::unexpected(own.error());
        return own->file.release();
    }
    auto file = open_regular_file_no_follow(path);
    if (!file) {
        // A link (refused by O_NOFOLLOW) or a socket (no open at all) at the name.
        const auto error = file.error();
        if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::no_such_device_or_address) {
            return std::unexpected(not_a_file_error());
        }
        return std::unexpected(file.error());
    }
    return file->release();
}

bool keeps_no_locks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

std::expected<LockOutcome, std::string> lock_for_process_life(const std::filesystem::path& lock_file) {
    const auto fd = open_lock_file(lock_file, true);
    if (!fd) return std::unexpected(fd.error().message());
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) {
        // Deliberately never closed: the lock lives exactly as long as the process.
        return LockOutcome::locked;
    }
    const int err = errno;
    ::close(*fd);
    if (err == EWOULDBLOCK) return LockOutcome::busy;
    return std::unexpected(lock_error_text(err));
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, std::string> HeldFile::text(std::size_t limit) const {
    // One byte more than the bound tells a larger file without reading it.
    std::string out(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(lock_error_text(errno));
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > limit) return std::unexpected(too_large_error().message());
    out.resize(filled);
    return out;
}

std::chrono::system_clock::time_point HeldFile::written() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return {};
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::expected<void, std::string> HeldFile::remove() {
    if (!still_named(fd_, path_)) return {};
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return std::unexpected(lock_error_text(errno));
    return {};
}

std::expected<HeldFile, std::string> write_held_file(const std::filesystem::path& file, std::string_view text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = -1;
        std::string error;
        const Opened opened = open_locked(file, true, fd, error);
        if (opened == Opened::busy) {
            // Still held by an earlier writer (a server being reaped): this
            // file takes the name, the earlier one keeps only its lock.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(lock_error_text(errno));
            continue;
        }
        if (opened != Opened::locked) return std::unexpected(error);
        HeldFile held = HeldFileAccess::make(fd, file);
        if (::ftruncate(fd, 0) != 0) return std::unexpected(lock_error_text(errno));
        for (std::string_view rest = text; !rest.empty();) {
            const ssize_t n = ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(text.size() - rest.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::unexpected(lock_error_text(n < 0 ? errno : EIO));
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return held;
    }
    return std::unexpected(lock_error_text(EAGAIN));
}

std::expected<std::optional<HeldFile>, std::string> take_abandoned_file(const std::filesystem::path& file) {
    int fd = -1;
    std::string error;
    switch (open_locked(file, false, fd, error)) {
    case Opened::locked: return std::optional<HeldFile>(HeldFileAccess::make(fd, file));
    case Opened::busy:
    case Opened::missing: return std::optional<HeldFile>();
    case Opened::failed: break;
    }
    return std::unexpected(error);
}

CreatedLock::CreatedLock(CreatedLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), device_(other.device_), inode_(other.inode_) {}

CreatedLock& CreatedLock::operator=(CreatedLock&& other) noexcept {
    if (this != &other) {
        CreatedLock gone(std::move(*this));
        path_ = std::exchange(other.path_, {});
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

CreatedLock::~CreatedLock() {
    if (path_.empty()) return;
    // Only the file this process made: one that took the name after it
    // (once this one was judged left behind) is its maker's.
    struct stat named{};
    if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

std::expected<CreatedLockClaim, std::string> take_created_lock(const std::filesystem::path& file) {
    const LockMaker self{host_name(), static_cast<int>(::getpid()),
                         process_facts(::getpid()).value_or(ProcessFacts{}).identity};
    if (self.identity.empty()) return std::unexpected(std::string("identità del processo non leggibile"));
    std::filesystem::path temp = file;
    temp += "." + self.host + "-" + std::to_string(self.pid) + ".tmp";
    for (int attempt = 0; attempt < 10; ++attempt) {
        ::unlink(temp.c_str());
        if (auto written = write_new_file(temp, maker_text(self)); !written) return std::unexpected(written.error());
        struct stat made{};
        if (::lstat(temp.c_str(), &made) != 0) return std::unexpected(lock_error_text(errno));
        const auto linked = link_if_free(temp, file);
        ::unlink(temp.c_str());
        if (!linked) return std::unexpected(linked.error());
        if (*linked) return CreatedLockClaim{CreatedLockAccess::make(file, made), {}};

        // Someone's file has the name: its maker still runs, or it is left behind.
        auto opened = open_regular_file_no_follow(file);
        if (!opened && opened.error() == std::errc::no_such_file_or_directory) continue;
        struct stat seen{};
        const std::optional<LockMaker> maker =
            opened && ::fstat(opened->fd(), &seen) == 0
                ? parse_maker(opened->read_up_to(kMakerTextLimit).value_or(std::string()))
                : std::nullopt;
        if (maker && maker->host != self.host) return CreatedLockClaim{std::nullopt, maker->host};
        if (maker) {
            const auto facts = process_facts(maker->pid);
            if (facts && facts->identity == maker->identity) return CreatedLockClaim{std::nullopt, {}};
        }
        // Its maker has ended on this computer, or it is no lock of ours at all.
        if (!opened && ::lstat(file.c_str(), &seen) != 0) continue;
        if (auto removed = remove_entry_seen(file, seen); !removed) return std::unexpected(removed.error());
    }
    return std::unexpected(lock_error_text(EAGAIN));
}

}  // namespace norvik::platform
