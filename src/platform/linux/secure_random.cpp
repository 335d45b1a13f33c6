/*
 * Fills the caller's buffer with random bytes from the kernel; an empty buffer succeeds at once.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

namespace norvik::platform {

std::expected<void, IoError> fill_secure_random(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            // A signal is no failure: the call is repeated, keeping the bytes already written.
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace norvik::platform
