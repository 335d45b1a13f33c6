#include "platform/memory_limit.h"

#include <sys/resource.h>

namespace norvik::platform {

std::expected<void, IoError> limit_own_memory(std::uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    // A build checked by AddressSanitizer has reserved terabytes of address
    // space for its shadow before main: any bound would refuse its every
    // later mapping, and the helper could not run at all.
    (void)bytes;
    return std::unexpected(
        IoError::with_text(std::errc::not_supported, "limite di memoria escluso nella build con AddressSanitizer"));
#else
    // The address space, not the resident set: the kernel enforces no bound
    // on the latter, and a mapping refused is an allocation that fails.
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
#endif
}

}  // namespace norvik::platform
