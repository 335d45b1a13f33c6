// PNG pictures laid over white for a PDF page: any bytes, through libpng's
// error jumps, never crash and never hand out a picture of the wrong size.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input_file.h"
#include "pdftools/png_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = norvik::fuzz::input_file(data, size);
    (void)norvik::pdftools::read_png_size(file);
    const auto picture = norvik::pdftools::decode_png_over_white(file);
    if (picture && std::uint64_t{picture->width} * picture->height > norvik::pdftools::kMostPicturePixels) __builtin_trap();
    return 0;
}
