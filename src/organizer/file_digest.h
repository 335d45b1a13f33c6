#pragma once
// The SHA-256 of a file's whole content, read in 8 KiB pieces: how the
// tidy-up, the undo and the PDF tools recognise a document by its content.
// Blocking: callers run it on the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/io_error.h"

namespace norvik::organizer {

struct FileDigest {
    std::string sha256;       // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;  // the length that was hashed
};

// Only a regular file is read: a folder, FIFO or device is an I/O error at
// once, never a wait.
std::expected<FileDigest, IoError> file_sha256(const std::filesystem::path& path);

}  // namespace norvik::organizer
