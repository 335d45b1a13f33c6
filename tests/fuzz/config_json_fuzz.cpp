// config.json as it may be found on disk: any bytes read as settings or as a
// placed refusal, and settings read write out and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text_util.h"
#include "settings/config_reader.h"
#include "settings/config_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = deserialize_config_for_save(text);
    if (!config) {
        if (!is_valid_utf8(config.error().message) || config.error().line == 0) std::abort();
        return 0;
    }
    const auto written = serialize_config(*config);
    if (!written) return 0;
    const auto again = deserialize_config(*written);
    if (!again || !(*again == *config)) std::abort();
    return 0;
}
