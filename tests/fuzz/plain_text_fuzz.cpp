// Decoding the start of a text file: any bytes give valid UTF-8, with LF line ends only.
#include <cstdlib>
#include <string_view>

#include "core/text_util.h"
#include "extract/line_breaks.h"
#include "extract/plain_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::extract;
    if (size == 0) return 0;
    // The first byte says whether the buffer stopped at the read limit.
    const bool filled = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = normalize_line_breaks(decode_text_bytes(bytes, filled));
    if (!norvik::is_valid_utf8(text) || text.find('\r') != std::string::npos) std::abort();
    // Without a byte-order mark, valid UTF-8 comes through unchanged.
    if (norvik::is_valid_utf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF") && !bytes.starts_with("\xFE\xFF") &&
        !bytes.starts_with("\xFF\xFE") && decode_text_bytes(bytes, filled) != bytes) {
        std::abort();
    }
    return 0;
}
