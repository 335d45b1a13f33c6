// PNG pictures laid over white for a PDF page: any bytes, through libpng's
// error jumps, never crash and never hand out a picture of the wrong size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pdftools/png_picture.h"
#include "platform/regular_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/norvik-fuzz-png-" + std::to_string(::getpid()) + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    auto file = norvik::platform::open_regular_file(path);
    if (!file) return 0;
    (void)norvik::pdftools::read_png_size(*file);
    const auto picture = norvik::pdftools::decode_png_over_white(*file);
    if (picture && std::uint64_t{picture->width} * picture->height > norvik::pdftools::kMostPicturePixels) __builtin_trap();
    return 0;
}
