#include "platform/file_placing.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace norvik::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class PlacingCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "norvik.placing"; }
    std::string message(int) const override { return "il file è cambiato dopo il controllo"; }
};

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

// Whether syncfs on this file system is as durable as an fsync of each file.
// The journalled disk file systems commit and flush the disk's cache; others
// do less: FAT and exFAT (USB sticks) write their buffers without flushing
// the drive's cache, and network and FUSE file systems hand the data to a
// server without asking it to store it, which only an fsync does.
bool flushes_like_fsync(int fd) {
    struct statfs about {};
    if (::fstatfs(fd, &about) != 0) return false;
    switch (static_cast<unsigned long>(about.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::error_code changed_since_check_error() { return {1, placing_category()}; }

NewFile::NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

NewFile& NewFile::operator=(NewFile&& other) noexcept {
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

std::expected<NewFile, std::error_code> create_new_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    NewFile file(fd);
    // Nobody else knows the new name yet: the lock is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const auto error = last_error();
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return file;
}

std::expected<void, std::error_code> link_new_name(const std::filesystem::path& existing,
                                                   const std::filesystem::path& name) {
    if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> rename_new_name(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::unexpected(last_error());
    if (::fsync(dir.fd) != 0 && errno != EINVAL) return std::unexpected(last_error());
    return {};
}

std::expected<FileSystemFlush, std::error_code> FileSystemFlush::watch(const std::filesystem::path& folder) {
    // The descriptor's view of the file system's write failures starts now.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    return FileSystemFlush(fd);
}

FileSystemFlush::FileSystemFlush(FileSystemFlush&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileSystemFlush& FileSystemFlush::operator=(FileSystemFlush&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileSystemFlush::~FileSystemFlush() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> FileSystemFlush::flush() {
    // syncfs reports write-back failures since Linux 5.8; an earlier kernel
    // would lose them, so there each file is flushed itself.
    static const bool reports_failures = [] {
        struct utsname system {};
        unsigned major = 0, minor = 0;
        if (::uname(&system) != 0 || std::sscanf(system.release, "%u.%u", &major, &minor) != 2) return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    if (!reports_failures || !flushes_like_fsync(fd_)) return std::unexpected(std::make_error_code(std::errc::not_supported));
    if (::syncfs(fd_) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<bool, std::error_code> remove_unheld_file(const std::filesystem::path& path) {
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
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return std::unexpected(last_error());
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return false;
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
    return true;
}

std::expected<void, std::error_code> remove_if_unchanged(const std::filesystem::path& path,
                                                         const FileIdentity& expected) {
    auto now = identity_at(path);
    if (!now) return std::unexpected(now.error());
    if (*now != expected) return std::unexpected(changed_since_check_error());
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace norvik::platform
