// A whole Word package, from the ZIP directory to the text.
#include <cstdlib>

#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/docx_text.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::extract;
    const auto text = extract_docx_text(norvik::fuzz::input_file(data, size), 6000, TimeBudget(std::chrono::hours(1)));
    if (text && !norvik::is_valid_utf8(*text)) std::abort();
    return 0;
}
