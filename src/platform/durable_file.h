#pragma once
// Whole-file reads and crash-safe replacement of small files (settings, state).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace norvik::platform {

// No small file of the program (settings, state) comes near this size.
inline constexpr std::size_t kSmallFileLimit = 1024 * 1024;

// The whole content of a small regular file as bytes, read like any outside
// file: the open never waits (a FIFO in the file's place would), and nothing
// beyond `limit` bytes is read. Errors: the system's, not_a_file_error() for
// folders, FIFOs, sockets and devices, too_large_error() past `limit`.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file,
                                                            std::size_t limit = kSmallFileLimit);

// The same for a file of the program's own folders, where a link at the name
// is not followed either: it is not_a_file_error() like a FIFO.
std::expected<std::string, std::error_code> read_own_file(const std::filesystem::path& file,
                                                          std::size_t limit = kSmallFileLimit);

// Replaces `target` so that a crash or a power cut leaves either the old or
// the new content, never a mix: the bytes go to a new file made at `temp`
// (whatever stood at that name is taken away first, a link's target left as
// it is), are flushed to the disk, that very file is renamed over `target`,
// then the folder is flushed. On failure the file written is removed and
// `target` is as it was.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           const std::filesystem::path& temp);

// Same, with the temporary file "<target>.tmp" beside the target (its name
// shortened when it would not fit a folder entry).
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes);

// Writes `bytes` to the new file `file`, flushed to the disk with its folder
// entry. `file` must not exist (a link there is not followed); a failed
// write leaves nothing.
std::expected<void, std::error_code> write_new_file_synced(const std::filesystem::path& file, std::string_view bytes);

// Copies the regular file `original` to the new name `copy` without holding
// it in memory, flushed to the disk with its folder entry. `copy` must not
// exist (a link there is not followed); a failed copy leaves nothing.
std::expected<void, std::error_code> keep_copy(const std::filesystem::path& original,
                                               const std::filesystem::path& copy);

// Makes a new or renamed entry of the file's folder durable (best effort:
// some file systems cannot flush a folder).
void sync_parent_folder(const std::filesystem::path& file);

}  // namespace norvik::platform
