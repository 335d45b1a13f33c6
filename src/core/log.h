#pragma once
// The program's one log facility: `norvik.log` in the logs folder, one line per
// record "[date][time][LEVEL][target] message" (the time to the millisecond),
// Italian messages.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace norvik::log {

// NORVIK_LOG value -> level of the program's own targets ("off".."trace",
// case-insensitive, whole value); anything else is info.
spdlog::level::level_enum level_from_env_value(std::optional<std::string_view> value);

// True when the value names one of those levels.
bool is_known_level(std::string_view value);

// Makes a log file's name fit for the file before each open of it (the first
// and those of a rotation): whatever stands there but a regular file, a FIFO
// that would hold the open for good or a link that would take the lines
// elsewhere, is taken away. Returns a line for the log when it took one, or
// why the name could not be cleared: the file is then not opened.
using LogFileNameClearer =
    std::function<std::expected<std::optional<std::string>, std::string>(const std::filesystem::path&)>;

// Installs the file output in `logs_dir` (created when missing). Called once by
// the setup step; the lines written before are kept until then and written
// first, each with its own time. An unknown NORVIK_LOG value is named on
// standard error and in the log, and so is what `clear_name` took away.
std::expected<void, std::string> init_logging(const std::filesystem::path& logs_dir,
                                              LogFileNameClearer clear_name = {});

// True once init_logging succeeded.
bool initialized();

// The logger of a target such as "norvik_lib::store". Targets at or below
// "norvik_lib" follow NORVIK_LOG; every other target logs from information up.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Writes everything buffered to the file (tests and the orderly exit).
void flush();

// From now on lines are dropped instead of written: the folder of the log is
// gone (a removed portable drive), and a later write, or a rotation, would
// create it again in what is left of the mount point.
void stop_writing_files();

}  // namespace norvik::log
