// The PDF helper's text reading, as it runs in the helper: the reply must hold
// valid UTF-8 within the limits asked for, and survive its own encoding.
#include <cstdlib>

#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/pdf_helper/pdf_pages.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::extract;
    const auto file = norvik::fuzz::input_file(data, size);
    const PdfTextReply reply = read_pdf_text(file, 2000, 3);
    if (reply.pages > 3 || norvik::utf8_length(reply.text) > 2000 || !norvik::is_valid_utf8(reply.text)) std::abort();
    if (decode_pdf_text_reply(encode_pdf_reply(reply)) != reply) std::abort();
    return 0;
}
