#pragma once
// A file made for the user beside the files it came from: written and flushed
// to the disk before it has a name, then given the first free name. A kill,
// a crash or a failed write never leaves part of it under a name the user
// sees, and an existing file is never opened, replaced or truncated.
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

// Where the bytes wait for their name: a file without a name in the folder
// (O_TMPFILE), or where the file system has none of those, a hidden locked
// name "." + file_name + ".norvik-tmp" beside it. Tests choose the second.
enum class OutputStaging { unnamed_first, hidden_name };

// Hands a new file in `folder` (which is not created) to `writer`, forces its
// data to the disk, then links it to `file_name`, or "<stem>_2.<ext>" up to
// "<stem>_999.<ext>" (split at the last dot): the first that does not exist,
// never replacing one that does. The folder entry is flushed and the path
// returned. A writer's, flush's or link's failure is returned as it is and
// leaves nothing behind.
std::expected<std::filesystem::path, IoError> unique_output_path(
    const std::filesystem::path& folder, std::string_view file_name, const OutputWriter& writer,
    OutputStaging staging = OutputStaging::unnamed_first);

}  // namespace norvik::platform
