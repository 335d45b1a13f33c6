// A skin drawing's text: measuring what it would cost the page reads any
// bytes to a cost within the limits or a refusal, in time linear in its size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pet/skin/svg_cost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::pet;
    const auto cost = measure_svg(std::string_view(reinterpret_cast<const char*>(data), size));
    if (cost && (cost->elements > kSvgMostElements || cost->path_numbers > kSvgMostPathNumbers)) std::abort();
    return 0;
}
