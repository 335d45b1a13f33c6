#include "platform/memory_limit.h"

#include <sys/resource.h>

namespace norvik::platform {

std::expected<void, IoError> limit_own_memory(std::uint64_t bytes) {
    // The address space, not the resident set: the kernel enforces no bound
    // on the latter, and a mapping refused is an allocation that fails.
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

}  // namespace norvik::platform
