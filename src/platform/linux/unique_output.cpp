#include "platform/unique_output.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

constexpr int kMostNames = 999;

std::string candidate_name(std::string_view file_name, int n) {
    if (n == 1) return std::string(file_name);
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return fmt::format("{}_{}", file_name, n);
    return fmt::format("{}_{}.{}", file_name.substr(0, dot), n, file_name.substr(dot + 1));
}

std::expected<void, IoError> flush_to_disk(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    }
    return {};
}

// A new entry of the folder is as durable as the folder's own flush makes it;
// file systems that cannot flush a folder do not fail the write.
void flush_folder(const fs::path& folder) {
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

}  // namespace

std::expected<void, IoError> OutputFile::write_all(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<fs::path, IoError> unique_output_path(const fs::path& folder, std::string_view file_name,
                                                   const OutputWriter& writer) {
    for (int n = 1; n <= kMostNames; ++n) {
        const fs::path candidate = folder / candidate_name(file_name, n);
        // O_EXCL also refuses a link of that name, dangling or not, so the
        // bytes never land anywhere but in this new file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        OutputFile file(fd);
        std::expected<void, IoError> done = writer(file);
        if (done) done = flush_to_disk(fd);
        const bool closed = ::close(fd) == 0 || errno == EINTR;
        if (done && !closed) done = std::unexpected(IoError::from_errno(errno));
        if (!done) {
            (void)::unlink(candidate.c_str());
            return std::unexpected(done.error());
        }
        flush_folder(folder);
        return candidate;
    }
    return std::unexpected(IoError::with_text(std::errc::file_exists, std::string(kAllNamesTaken)));
}

}  // namespace norvik::platform
