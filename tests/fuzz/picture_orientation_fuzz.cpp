// The orientation tag read from the first bytes of a JPEG or TIFF file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/picture/picture_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = norvik::chat::exif_orientation(std::string_view(reinterpret_cast<const char*>(data), size));
    if (orientation < 1 || orientation > 8) __builtin_trap();
    return 0;
}
