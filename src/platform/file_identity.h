#pragma once
// What tells one file from another at a path: its device and inode, size and
// modification time. Compared right before acting on a path, it shows whether
// the file checked a moment ago is still the one there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/regular_file.h"

namespace norvik::platform {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// Of the open file itself.
std::expected<FileStamp, std::error_code> stamp_of(const RegularFile& file);

// Of the entry at `path`, not following a link there (a link put in the
// file's place is another file).
std::expected<FileStamp, std::error_code> stamp_at(const std::filesystem::path& path);

}  // namespace norvik::platform
