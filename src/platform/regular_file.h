#pragma once
// Opening a file that must be a regular file. The open never blocks (a FIFO or a
// device could), and the kind is checked on the opened descriptor, so nothing can
// swap the path between the check and the read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/bi_string.h"

namespace norvik::platform {

// The error of a path that exists but is not a regular file: "non è un file".
std::error_code not_a_file_error();

// The error of a file larger than its reader accepts: "file troppo grande".
std::error_code too_large_error();

// Why a file could not be opened or read, in both languages: the Italian
// member is the error's own message, as the log says it; the English one
// says the common failures in the program's words, since the system's
// message follows the system's language rather than the user's.
BiString file_error_in_both(const std::error_code& ec);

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
    // Reads up to `n` bytes at `offset` without moving the position; fewer
    // only at the end of the file.
    std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, char* buffer, std::size_t n) const;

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

// The same, but a symbolic link in the last component is refused (the
// system's "too many levels of symbolic links") instead of followed.
std::expected<RegularFile, std::error_code> open_regular_file_no_follow(const std::filesystem::path& path);

// Takes over a descriptor opened elsewhere (handed over by another process) and
// checks it the same way; the descriptor is closed on failure.
std::expected<RegularFile, std::error_code> adopt_regular_file(int fd);

// How open_own_file opens the program's own file for writing.
enum class OwnFileMode {
    append,    // writes go to the end
    truncate,  // a new, empty file takes the name
    keep,      // read and written in place, content kept
};

// One of the program's own files, open for writing, and what stood at its
// name before ("una FIFO", "un socket", "un dispositivo", "un collegamento
// simbolico", "un collegamento fisico a un altro file") when that was replaced.
struct OwnFile {
    RegularFile file;
    std::optional<std::string> replaced;
};

// Opens (creating it when missing) a file the program itself owns and
// rewrites in its data, runtime or cache folder. The open never waits (a FIFO
// at the name would) and never follows a link: whatever stands at the name but
// a regular file or a folder is removed and a new file is made in its place.
// Nothing is written into a file that has another name as well: truncate
// always makes a new file, append replaces such a file by a new one. A folder
// at the name is the system's "is a directory". Close-on-exec.
std::expected<OwnFile, std::error_code> open_own_file(const std::filesystem::path& path, OwnFileMode mode);

// Makes a new, empty file at `path`, open for reading and writing, that
// nothing else reaches: whatever stands at the name but a folder is taken
// away first (only the entry: a link's target and a file's other names stay
// as they are), then the file is created exclusively, never through a link.
// `permissions` pass through the process's umask. Close-on-exec.
std::expected<OwnFile, std::error_code> create_own_file(const std::filesystem::path& path,
                                                        unsigned permissions = 0644);

// What stands at `path` when it is neither a regular file nor a folder (a
// FIFO, a socket, a device, a link, the link not followed), as
// open_own_file's `replaced` says it; nothing when the name is free, a file
// or a folder, or cannot be looked at.
std::optional<std::string> non_file_at(const std::filesystem::path& path);

// Removes whatever stands at `path` but a regular file or a folder (a FIFO, a
// socket, a device, a link), so that the program's own file can be made there;
// returns what it was, or nothing when the name was free or a file.
std::expected<std::optional<std::string>, std::error_code> clear_own_file_name(const std::filesystem::path& path);

// The log line of a replaced own file: "{path} non era un file ({what}): sostituito con un file nuovo".
std::string replaced_file_note(const std::filesystem::path& path, std::string_view what);

}  // namespace norvik::platform
