// The JPEG marker scan of the PDF tools over any bytes.
#include <cstddef>
#include <cstdint>

#include "pdftools/jpeg_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto frame = norvik::pdftools::jpeg_orientation({data, size});
    if (frame && size < 6) __builtin_trap();
    return 0;
}
