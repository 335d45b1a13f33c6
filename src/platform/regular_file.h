#pragma once
// Opening a file that must be a regular file. The open never blocks (a FIFO or a
// device could), and the kind is checked on the opened descriptor, so nothing can
// swap the path between the check and the read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace norvik::platform {

// The error of a path that exists but is not a regular file: "non è un file".
std::error_code not_a_file_error();

// The error of a file larger than its reader accepts: "file troppo grande".
std::error_code too_large_error();

class RegularFile {
public:
    RegularFile() = default;
    explicit RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const { return fd_; }
    // Size when opened.
    std::uint64_t size() const { return size_; }

    // Reads up to `n` bytes; 0 at the end of the file.
    std::expected<std::size_t, std::error_code> read(char* buffer, std::size_t n);
    // Reads from the current position until `limit` bytes or the end.
    std::expected<std::string, std::error_code> read_up_to(std::size_t limit);

    // A path naming this very open file, for libraries that only open by path.
    std::string path_for_libraries() const;

    // Gives the descriptor away (to a library that closes it itself).
    int release();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Follows links. Errors: the system's error, or not_a_file_error() for folders,
// FIFOs, sockets and devices.
std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path);

// Takes over a descriptor opened elsewhere (handed over by another process) and
// checks it the same way; the descriptor is closed on failure.
std::expected<RegularFile, std::error_code> adopt_regular_file(int fd);

}  // namespace norvik::platform
