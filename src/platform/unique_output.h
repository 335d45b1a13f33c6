#pragma once
// A file made for the user beside the files it came from: created exclusively
// under the first free name, filled by the caller, flushed to the disk, and
// removed again when filling it fails. An existing file is never opened,
// replaced or truncated.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/io_error.h"

namespace norvik::platform {

// The new file, open for writing, as the caller's writer sees it.
class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes every byte or fails with the system's error.
    std::expected<void, IoError> write_all(const void* data, std::size_t size);

private:
    int fd_;
};

using OutputWriter = std::function<std::expected<void, IoError>(OutputFile&)>;

// The text of the failure when every name is taken.
inline constexpr std::string_view kAllNamesTaken = "troppi file con lo stesso nome";

// Tries `file_name`, then "<stem>_2.<ext>" up to "<stem>_999.<ext>" (split at
// the last dot) in `folder`, which is not created. The first name that does
// not exist is created and handed to `writer`; on success the file's data is
// forced to the disk and its path returned. A writer's or flush's failure
// removes the file and is returned as it is; any creation failure other than
// "exists" ends the search with that error.
std::expected<std::filesystem::path, IoError> unique_output_path(const std::filesystem::path& folder,
                                                                std::string_view file_name,
                                                                const OutputWriter& writer);

}  // namespace norvik::platform
