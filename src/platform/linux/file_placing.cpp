/*
 * Creates files under names that must still be free, fills them, and links, renames or removes
 * names without touching a file that belongs to someone else. A new file carries an exclusive
 * flock from its creation, held through the descriptor that NewFile owns; remove_unheld_file tries
 * for the same lock and so leaves a file alone while it is still being written. Failures come back
 * as error codes taken from errno, except for a file that changed after a check, which has a
 * category of its own.
 */
#include "platform/file_placing.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

// Reads errno as it stands, so it must run before any other call that could overwrite it.
std::error_code last_error() { return {errno, std::system_category()}; }

// A separate category keeps value 1 here from comparing equal to errno 1 (EPERM) in the system
// category. The message ignores its argument because 1 is the one value made here.
class PlacingCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "norvik.placing"; }
    std::string message(int) const override { return "il file è cambiato dopo il controllo"; }
};

// Error categories are compared by address, so every code must refer to this one static object.
const PlacingCategory& placing_category() {
    static const PlacingCategory category;
    return category;
}

// Closes on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::error_code changed_since_check_error() { return {1, placing_category()}; }

// The source is left with -1, so its destructor does not close the descriptor that moved here.
NewFile::NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then forget it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

// write() may take only part of the data, so the loop goes on from where it stopped. A result of 0
// becomes an error, as retrying could loop forever.
std::expected<void, std::error_code> NewFile::write_all(const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd_, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (put == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return {};
}

// Leaves the descriptor's own file position alone, unlike write_all. With 10 bytes for offset 100
// and a first call that takes 4, the next one writes the remaining 6 at 104.
std::expected<void, std::error_code> NewFile::write_all_at(std::uint64_t offset, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (put == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        data += put;
        offset += static_cast<std::uint64_t>(put);
        n -= static_cast<std::size_t>(put);
    }
    return {};
}

// A count below n means the end of the file was reached; that is not an error.
std::expected<std::size_t, std::error_code> NewFile::read_at(std::uint64_t offset, char* buffer, std::size_t n) const {
    std::size_t filled = 0;
    while (filled < n) {
        const ssize_t got = ::pread(fd_, buffer + filled, n - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::expected<void, std::error_code> NewFile::set_size(std::uint64_t size) {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return std::unexpected(last_error());
    }
    return {};
}

// Call it after the last write: a later one would move the modification time again.
std::expected<void, std::error_code> NewFile::copy_times_from(int source_fd) {
    struct stat st {};
    if (::fstat(source_fd, &st) != 0) return std::unexpected(last_error());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd_, times) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> NewFile::sync() {
    if (::fsync(fd_) != 0) return std::unexpected(last_error());
    return {};
}

// Copies to the same offset it reads from, and may copy less than length: the caller goes on from
// offset plus the returned count, and 0 means the source has no more there. The answer
// not_supported covers the cases where the bytes have to be copied another way.
std::expected<std::size_t, std::error_code> NewFile::copy_in(int source_fd, std::uint64_t offset,
                                                            std::size_t length) {
    for (;;) {
        // Set afresh on each retry; passing offsets also leaves both descriptors' file positions
        // unmoved.
        loff_t from = static_cast<loff_t>(offset);
        loff_t to = from;
        const ssize_t copied = ::copy_file_range(source_fd, &from, fd_, &to, length, 0);
        if (copied >= 0) return static_cast<std::size_t>(copied);
        switch (errno) {
        case EINTR:
            continue;
        // Files on two file systems, a file system or kernel without the
        // call, or a sandbox that forbids it.
        case EXDEV:
        case EINVAL:
        case EOPNOTSUPP:
        case ENOSYS:
        case EPERM:
            return std::unexpected(std::make_error_code(std::errc::not_supported));
        default:
            return std::unexpected(last_error());
        }
    }
}

void NewFile::start_write_back(std::uint64_t offset, std::uint64_t length) {
    // Only starts the write: whatever it cannot do, sync() still does.
    (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

// Waits for the range's data pages only; it does not replace sync(), which also covers the
// metadata needed to find them.
bool NewFile::wait_written(std::uint64_t offset, std::uint64_t length) const {
    return ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

// A length of 0 reaches to the end of the file, so 0, 0 means all of it.
void NewFile::drop_cached_pages() const { drop_cached_pages(0, 0); }

void NewFile::drop_cached_pages(std::uint64_t offset, std::uint64_t length) const {
    // Clean pages only: anything not yet on the disk stays cached.
    (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

void NewFile::start_reading(std::uint64_t offset, std::uint64_t length) const {
    (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    // Owns the descriptor from here on, so the failure return below closes it too.
    NewFile file(fd);
    // Nobody else knows the new name yet: the lock is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken before unlink, which may change errno.
        const auto error = last_error();
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return file;
}

// Fails if the name is taken, and leaves the existing name in place beside the new one.
std::expected<void, std::error_code> link_new_name(const std::filesystem::path& existing,
                                                   const std::filesystem::path& name) {
    if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> rename_new_name(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
    // A plain rename would silently replace a file at the new name; this flag makes it fail
    // instead.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::unexpected(last_error());
    // EINVAL comes from file systems that cannot sync a folder, and counts as done.
    if (::fsync(dir.fd) != 0 && errno != EINVAL) return std::unexpected(last_error());
    return {};
}

// True means the file was removed; false means the entry was left because it is a link, not a
// regular file, locked, or no longer the one opened.
std::expected<bool, std::error_code> remove_unheld_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer; the type is checked only
    // afterwards.
    Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ELOOP) return false;  // a link: not ours
        return std::unexpected(last_error());
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0) return std::unexpected(last_error());
    if (!S_ISREG(opened.st_mode)) return false;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;  // a copy still being written
        return std::unexpected(last_error());
    }
    // The name may have passed to another file since the open, and the lock says nothing about
    // that one. Device and inode must both match before the name is unlinked.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return std::unexpected(last_error());
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return false;
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
    return true;
}

// A file that differs from the expected identity stays and gives changed_since_check_error; a path
// that cannot be examined, such as a missing one, gives the system's error.
std::expected<void, std::error_code> remove_if_unchanged(const std::filesystem::path& path,
                                                         const FileIdentity& expected) {
    auto now = identity_at(path);
    if (!now) return std::unexpected(now.error());
    if (*now != expected) return std::unexpected(changed_since_check_error());
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace norvik::platform
