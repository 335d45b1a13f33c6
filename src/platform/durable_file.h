#pragma once
// Whole-file reads and crash-safe replacement of small files (settings, state).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace norvik::platform {

// The whole content of a file as bytes.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& file);

// Replaces `target` so that a crash or a power cut leaves either the old or
// the new content, never a mix: the bytes go to `temp` (created or truncated),
// are flushed to the disk, `temp` is renamed over `target`, then the folder is
// flushed. On failure `temp` is removed and `target` is as it was.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           const std::filesystem::path& temp);

// Same, with the temporary file "<target>.tmp" beside the target.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes);

// Writes `bytes` to `file` (created or truncated) and flushes file and folder
// to the disk; used for copies that must exist before the original changes.
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& file, std::string_view bytes);

}  // namespace norvik::platform
