#pragma once
// Byte counts as the user reads them: GiB with one decimal, "GB" in the text.
#include <cstdint>
#include <string>

#include "core/language.h"

namespace norvik {

// Tenths of 2^30 bytes rounded half away from zero; "8 GB" when the tenth is
// 0, else "7,9 GB" (Italian) or "7.9 GB" (English).
std::string format_gb(std::uint64_t bytes, Language lang);
inline std::string format_gb(std::uint64_t bytes) { return format_gb(bytes, current_language()); }

}  // namespace norvik
