// The download's resume marker (F.part.ok), as a crash or another program may
// leave it: any bytes read as a count or as 0, and a count written reads back.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "fuzz/fuzz_work_folder.h"
#include "llm/download/disk_checkpoint.h"
#include "llm/download/model_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    static const fuzz::WorkFolder work("download_marker");
    const auto marker = work / "modello.gguf.part.ok";
    std::ofstream(marker, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::uint64_t count = read_marker(marker);
    if (!write_marker(marker, count)) return 0;
    if (read_marker(marker) != count) std::abort();
    return 0;
}
