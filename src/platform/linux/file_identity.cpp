/*
 * Describes a file by device, inode, size and its modification and change times in nanoseconds,
 * read from an open descriptor or from a path.
 */
#include "platform/file_identity.h"

#include <cerrno>
#include <sys/stat.h>

namespace norvik::platform {
namespace {

// The cast comes before the multiplication, so the product is 64-bit: 2 s and 5 ns give
// 2000000005.
std::int64_t since_epoch_ns(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileIdentity identity_from(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), since_epoch_ns(st.st_mtim), since_epoch_ns(st.st_ctim)};
}

std::error_code errno_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<FileIdentity, std::error_code> identity_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno_error());
    return identity_from(st);
}

// lstat does not follow a link at the path: the identity is the link's own.
std::expected<FileIdentity, std::error_code> identity_at(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_error());
    return identity_from(st);
}

}  // namespace norvik::platform
