#include "platform/file_data.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvik::platform {
namespace {

std::error_code data_error() { return {errno, std::system_category()}; }

// Closes on every path out.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<std::optional<ByteRange>, std::error_code> data_after(int fd, std::uint64_t offset) {
    const off_t begin = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (begin < 0) {
        if (errno == ENXIO) return std::nullopt;  // holes, or nothing, up to the end
        if (errno != EINVAL) return std::unexpected(data_error());
        // No holes known here: the rest of the file is data.
        struct stat st {};
        if (::fstat(fd, &st) != 0) return std::unexpected(data_error());
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (offset >= size) return std::nullopt;
        return ByteRange{offset, size};
    }
    const off_t end = ::lseek(fd, begin, SEEK_HOLE);
    if (end < 0) return std::unexpected(data_error());
    return ByteRange{static_cast<std::uint64_t>(begin), static_cast<std::uint64_t>(end)};
}

std::expected<std::uint64_t, std::error_code> data_bytes(const std::filesystem::path& path) {
    OpenFile file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(data_error());
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(data_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Blocks for every byte: no room for a hole, nothing to look for.
    if (static_cast<std::uint64_t>(st.st_blocks) * 512 >= size) return size;
    std::uint64_t bytes = 0;
    for (std::uint64_t at = 0;;) {
        const auto range = data_after(file.fd, at);
        if (!range) return std::unexpected(range.error());
        if (!*range) return bytes;
        bytes += (*range)->size();
        at = (*range)->end;
    }
}

}  // namespace norvik::platform
