#pragma once
// A bound on the memory of the calling process, for helpers that read files
// from outside: a damaged file must never make one grow until the system
// swaps or its out-of-memory killer picks a victim. Past the bound an
// allocation fails (std::bad_alloc) instead.
#include <cstdint>
#include <expected>

#include "core/io_error.h"

namespace norvik::platform {

// Caps the address space of this process at `bytes` from now on.
std::expected<void, IoError> limit_own_memory(std::uint64_t bytes);

}  // namespace norvik::platform
