#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform {

struct HeldFileAccess {
    static HeldFile make(int fd, std::filesystem::path path) { return HeldFile(fd, std::move(path)); }
};

namespace {

std::string lock_error_text(int err) { return std::strerror(err); }

// Whether `path` still names the open file `fd`: a file removed or replaced
// after it was opened no longer does.
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open_file{}, named{};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

enum class Opened { locked, busy, missing, failed };

// Opens `path` and locks it without waiting; on `locked`, `fd` is the file
// the name speaks of now, not one removed between the open and the lock.
Opened open_locked(const std::filesystem::path& path, bool create, int& fd, int& err) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Reading is enough to lock: a file its owner made read-only is still taken.
        fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            err = errno;
            return err == ENOENT && !create ? Opened::missing : Opened::failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            err = errno;
            ::close(fd);
            fd = -1;
            return err == EWOULDBLOCK ? Opened::busy : Opened::failed;
        }
        if (still_named(fd, path)) return Opened::locked;
        // Its holder removed it between our open and our lock: try the name again.
        ::close(fd);
        fd = -1;
    }
    err = EAGAIN;
    return Opened::failed;
}

}  // namespace

std::expected<LockOutcome, std::string> lock_for_process_life(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(lock_error_text(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Deliberately never closed: the lock lives exactly as long as the process.
        return LockOutcome::locked;
    }
    const int err = errno;
    ::close(fd);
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

std::expected<std::string, std::string> HeldFile::text() const {
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(lock_error_text(errno));
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

std::expected<void, std::string> HeldFile::remove() {
    if (!still_named(fd_, path_)) return {};
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return std::unexpected(lock_error_text(errno));
    return {};
}

std::expected<HeldFile, std::string> write_held_file(const std::filesystem::path& file, std::string_view text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = -1, err = 0;
        const Opened opened = open_locked(file, true, fd, err);
        if (opened == Opened::busy) {
            // Still held by an earlier writer (a server being reaped): this
            // file takes the name, the earlier one keeps only its lock.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(lock_error_text(errno));
            continue;
        }
        if (opened != Opened::locked) return std::unexpected(lock_error_text(err));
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
    int fd = -1, err = 0;
    switch (open_locked(file, false, fd, err)) {
    case Opened::locked: return std::optional<HeldFile>(HeldFileAccess::make(fd, file));
    case Opened::busy:
    case Opened::missing: return std::optional<HeldFile>();
    case Opened::failed: break;
    }
    return std::unexpected(lock_error_text(err));
}

}  // namespace norvik::platform
