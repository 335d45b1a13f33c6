#pragma once
// The errno of the calling thread as an error code.
#include <cerrno>
#include <system_error>

namespace norvik::platform {

inline std::error_code errno_code() { return {errno, std::generic_category()}; }

}  // namespace norvik::platform
