#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace norvik::platform {

std::expected<LockOutcome, std::string> lock_for_process_life(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Deliberately never closed: the lock lives exactly as long as the process.
        return LockOutcome::locked;
    }
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return LockOutcome::busy;
    return std::unexpected(std::string(std::strerror(err)));
}

}  // namespace norvik::platform
