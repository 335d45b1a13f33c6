#pragma once
// Where a file holds data. A sparse file (a virtual machine's disk, a
// download made room for in advance) has holes: ranges never written, which
// read as zeros and take no room on the disk. A copy that writes only the
// data keeps them holes, and takes the room the original takes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace norvik::platform {

struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

// The first range of the open file `fd` at or after `offset` that holds
// data, up to the next hole or the file's end; nothing when only holes (or
// nothing) follow. Moves the file's position: callers read at offsets. A file
// system that cannot tell holes from data says that the rest is all data.
std::expected<std::optional<ByteRange>, std::error_code> data_after(int fd, std::uint64_t offset);

// The bytes of data of the regular file at `path` (a link is followed): its
// size less its holes, what a copy that keeps the holes writes.
std::expected<std::uint64_t, std::error_code> data_bytes(const std::filesystem::path& path);

}  // namespace norvik::platform
