// state.json as it may be found on disk: any bytes must read as a state or
// as a refusal, and a state read must write and read back to the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pet/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = norvik::pet::parse_saved_pet(text);
    if (!parsed) return 0;
    const auto again = norvik::pet::parse_saved_pet(norvik::pet::serialize_saved_pet(*parsed));
    if (!again || again->dnd != parsed->dnd || again->saved_at != parsed->saved_at) std::abort();
    return 0;
}
