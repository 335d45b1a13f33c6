#pragma once
// What tells one file from another at a path and what state it was in: its
// device and inode, size, modification and change times. Compared right
// before acting on a path, a change of any field shows that the file checked
// a moment ago is no longer the one there (replaced, rewritten or linked over).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace norvik::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Of an open file.
std::expected<FileIdentity, std::error_code> identity_of(int fd);

// Of the entry at `path` itself, not following a link there (a link put in
// the file's place is another file).
std::expected<FileIdentity, std::error_code> identity_at(const std::filesystem::path& path);

}  // namespace norvik::platform
