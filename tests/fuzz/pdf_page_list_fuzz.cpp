// The page list of an extraction, typed by anyone, against any page count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pdftools/page_list.h"

// Takes the page count from the first two bytes and the typed list from the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint16_t count = 0;
    std::memcpy(&count, data, 2);
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto ranges = norvik::pdftools::parse_page_list(text, count, count);
    if (!ranges) return 0;
    for (const auto& r : *ranges) {
        // Pages count from 1. With a count of 0 no range can pass this test, so the parser must
        // then refuse or return none.
        if (r.first == 0 || r.first > r.last || r.last > count) __builtin_trap();
    }
    (void)norvik::pdftools::check_pages_copied(*ranges, count);
    return 0;
}
