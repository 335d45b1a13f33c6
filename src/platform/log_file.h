#pragma once
// The program's log file: lines appended to one file, which is set aside
// under a numbered name when it grows too large, a fixed number of set-aside
// files kept. The file is the program's own, in its own folder: it is never
// opened through a link, a FIFO or another name of someone's file, and the
// file that follows a rotation is made new, so nothing put at the name while
// it was free receives the lines.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/log.h"

namespace norvik::platform {

// Called after a full file was set aside and before its successor is made
// (tests put something at the name there).
using LogRotationWatch = std::function<void(const std::filesystem::path& file)>;

// Opens `file` for appending, as open_own_file does (the note names what it
// replaced at the name). A line that would take the file past `max_bytes`
// first sets it aside: "norvik.log" becomes "norvik.1.log", an earlier
// "norvik.1.log" moves to "norvik.2.log", and so on up to `rotated`; the
// oldest goes. Each line reaches the system as it is written. A
// log::LogFileOpener.
std::expected<log::LogFileSink, std::string> open_log_file(const std::filesystem::path& file, std::size_t max_bytes,
                                                           std::size_t rotated);

// The same, with `watch` called at each rotation.
std::expected<log::LogFileSink, std::string> open_watched_log_file(const std::filesystem::path& file,
                                                                   std::size_t max_bytes, std::size_t rotated,
                                                                   LogRotationWatch watch);

}  // namespace norvik::platform
