#include "platform/file_identity.h"

#include <cerrno>
#include <sys/stat.h>

namespace norvik::platform {
namespace {

FileStamp from_stat(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::expected<FileStamp, std::error_code> stamp_of(const RegularFile& file) {
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return from_stat(st);
}

std::expected<FileStamp, std::error_code> stamp_at(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return from_stat(st);
}

}  // namespace norvik::platform
