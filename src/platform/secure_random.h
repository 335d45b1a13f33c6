#pragma once
// Random bytes from the operating system's cryptographic source, for secrets.
#include <cstddef>
#include <expected>
#include <span>

#include "core/io_error.h"

namespace norvik::platform {

std::expected<void, IoError> fill_secure_random(std::span<std::byte> out);

}  // namespace norvik::platform
