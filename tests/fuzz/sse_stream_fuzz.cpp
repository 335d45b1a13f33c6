// The streamed answer of the model server: the bytes arrive in pieces of any
// size; the payloads do not depend on where the pieces split, and neither the
// payloads nor the meaning read from them carry invalid UTF-8 or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_util.h"
#include "fuzz/fuzz_require.h"
#include "llm/requests.h"
#include "llm/sse.h"

using norvik::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    if (size < 1) return 0;
    // The first byte chooses the piece sizes, the rest is the stream.
    const unsigned seed = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    SseReader whole;
    const std::vector<std::string> expected = whole.feed(stream);

    SseReader pieces;
    std::vector<std::string> got;
    std::size_t at = 0;
    for (unsigned turn = 0; at < stream.size(); ++turn) {
        const std::size_t length = 1 + (seed * 31 + turn * 17) % 23;
        for (auto& payload : pieces.feed(stream.substr(at, length))) got.push_back(std::move(payload));
        at += length;
    }
    require(got == expected);

    for (const auto& payload : expected) {
        require(is_valid_utf8(payload));
        const StreamEvent event = interpret_stream_payload(payload);
        require(is_valid_utf8(event.text));
    }
    // A payload handed over as raw bytes is read without harm as well.
    require(is_valid_utf8(interpret_stream_payload(stream).text));
    return 0;
}
