// A skin folder's manifest.json as it may be found in the data folder: any
// bytes read as a skin or a refusal, give a version (or none) whose set-aside
// folder name the file system takes, and never end the program.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "fuzz/fuzz_work_folder.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/skin_install.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::pet;
    static const norvik::fuzz::WorkFolder work("skin_manifest");
    static const bool drawing = [] {
        std::ofstream(work / "a.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160"/>)";
        return true;
    }();
    (void)drawing;
    std::ofstream(work / "manifest.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto skin = read_skin_folder(work.path());
    if (skin) {
        (void)one_shot_lengths(skin->manifest);
        (void)to_json(*skin).dump();
    }
    const auto version = skin_manifest_version(work.path());
    if (set_aside_name(version).size() > 80) std::abort();
    return 0;
}
