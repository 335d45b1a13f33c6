// The Word document reader's XML, read in pieces of two sizes: the text must not
// depend on where the reads end, and must be valid UTF-8.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/text_util.h"
#include "extract/docx_text.h"

namespace {

using namespace norvik::extract;

std::expected<std::string, ExtractError> convert(std::string_view xml, std::size_t chunk) {
    std::size_t at = 0;
    auto source = [&](char* out, std::size_t n) -> std::expected<std::size_t, std::string> {
        const std::size_t take = std::min({n, chunk, xml.size() - at});
        std::copy_n(xml.data() + at, take, out);
        at += take;
        return take;
    };
    return docx_xml_to_text(source, 1u << 20, TimeBudget(std::chrono::hours(1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const auto whole = convert(xml, XmlPullReader::kReadChunk);
    const auto bytewise = convert(xml, 1 + size % 7);
    if (whole.has_value() != bytewise.has_value()) std::abort();
    if (whole && (*whole != *bytewise || !norvik::is_valid_utf8(*whole))) std::abort();
    return 0;
}
