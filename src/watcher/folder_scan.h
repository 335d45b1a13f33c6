#pragma once
// One look at the watched folder: the visible regular files with a wanted
// extension, with the size and modification time the listing gives.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace norvik::watcher {

struct ScannedFile {
    std::string name;           // the file name only, as stored
    std::uint64_t size = 0;     // bytes
    std::uint64_t modified = 0; // whole Unix seconds, 0 before 1970

    bool operator==(const ScannedFile&) const = default;
};

// Wanted extensions as configured ("PDF", ".pdf", " pdf ") in the form names are compared with.
std::vector<std::string> prepare_extensions(const std::vector<std::string>& extensions);

// One folder level, never into subfolders. Skips names that are not UTF-8, begin
// with "." or "~$", end like a download or copy in progress, lack a wanted
// extension, and everything that is not a regular file (folders, links, FIFOs,
// devices). Fails with the error of listing the folder.
std::expected<std::vector<ScannedFile>, std::error_code> scan_watched_folder(const std::filesystem::path& folder,
                                                                            const std::vector<std::string>& extensions);

}  // namespace norvik::watcher
