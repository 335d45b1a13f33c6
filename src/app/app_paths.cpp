/*
 * Probes two folders for skin/manifest.json to find the shared files; with neither found, or a
 * probe that fails, the program's own folder is returned unchecked.
 */
#include "app/app_paths.h"

namespace norvik::app {
namespace fs = std::filesystem;

fs::path shared_files_dir(const fs::path& program_dir) {
    std::error_code ec;
    if (fs::exists(program_dir / "skin" / "manifest.json", ec)) return program_dir;
    const fs::path installed = program_dir.parent_path().parent_path() / "share" / "norvik";
    if (fs::exists(installed / "skin" / "manifest.json", ec)) return installed;
    return program_dir;
}

}  // namespace norvik::app
