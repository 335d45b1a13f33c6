#pragma once
// The user's Trash (on Linux the freedesktop Trash, through GIO): one file or
// folder moved there without any window or question. Blocking.
#include <expected>
#include <filesystem>

#include "core/io_error.h"

namespace norvik::platform {

// Errors keep their kind for the caller's wording: errc::not_supported (no
// Trash on that file system), errc::permission_denied, errc::filename_too_long
// (with the text "percorso troppo lungo per il Cestino"),
// errc::device_or_resource_busy, errc::no_such_file_or_directory; anything
// else is errc::io_error with the system's text.
std::expected<void, IoError> move_to_trash(const std::filesystem::path& path);

}  // namespace norvik::platform
