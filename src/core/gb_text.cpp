#include "core/gb_text.h"

#include <fmt/format.h>

namespace norvik {

std::string format_gb(std::uint64_t bytes, Language lang) {
    // tenths = round(bytes * 10 / 2^30), halves up, exact: split bytes into
    // whole GiB and the rest so nothing overflows.
    constexpr std::uint64_t unit = 1ULL << 30;
    const std::uint64_t whole_gib = bytes / unit;
    const std::uint64_t rest_tenths = ((bytes % unit) * 10 + unit / 2) / unit;  // 0..10
    const std::uint64_t tenths =
        whole_gib > (UINT64_MAX - rest_tenths) / 10 ? UINT64_MAX : whole_gib * 10 + rest_tenths;
    const std::uint64_t whole = tenths / 10;
    const std::uint64_t digit = tenths % 10;
    if (digit == 0) return fmt::format("{} GB", whole);
    return fmt::format("{}{}{} GB", whole, lang == Language::en ? '.' : ',', digit);
}

}  // namespace norvik
