// Replies of the PDF helper as the program decodes them: whatever is accepted
// encodes back to exactly the same bytes.
#include <cstdlib>
#include <string_view>

#include "extract/pdf_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::extract;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto text = decode_pdf_text_reply(bytes); text && encode_pdf_reply(*text) != bytes) std::abort();
    if (const auto open = decode_pdf_open_reply(bytes); open && encode_pdf_reply(*open) != bytes) std::abort();
    if (const auto page = decode_pdf_render_reply(bytes); page && encode_pdf_reply(*page) != bytes) std::abort();
    if (const auto request = decode_pdf_request(bytes); request && encode_pdf_request(*request) != bytes) std::abort();
    return 0;
}
