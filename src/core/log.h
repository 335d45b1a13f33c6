#pragma once
// The program's one log facility: `norvik.log` in the logs folder, one line per
// record "[date][time][LEVEL][target] message", Italian messages.
#include <cstddef>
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

// The file output of the facility as its opener made it, and a line for the
// log when the opening replaced what stood at the file's name.
struct LogFileSink {
    std::shared_ptr<spdlog::sinks::sink> sink;
    std::optional<std::string> note;
};

// Opens the log file `file`, set aside once it passes `max_bytes` with
// `rotated` set-aside files kept; or says why it could not.
using LogFileOpener = std::function<std::expected<LogFileSink, std::string>(
    const std::filesystem::path& file, std::size_t max_bytes, std::size_t rotated)>;

// Installs the file output in `logs_dir` (created when missing), opened by
// `open_file`. Called once by the setup step; the lines written before are
// kept until then and written first, each with its own time. An unknown
// NORVIK_LOG value is named on standard error and in the log, and so is
// what the opening replaced.
std::expected<void, std::string> init_logging(const std::filesystem::path& logs_dir,
                                              const LogFileOpener& open_file);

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
