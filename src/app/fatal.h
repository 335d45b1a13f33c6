#pragma once
// The one way the start reports a failure that must stop it.
#include <filesystem>
#include <optional>
#include <string>

namespace norvik::app {

inline constexpr const char* kStartupErrorFile = "norvik-errore-avvio.txt";

// Replaces the error file in `folder` (created when missing) with the message
// and one line end; failures only cost the file.
void write_startup_error_file(const std::filesystem::path& folder, const std::string& message);

// Shows `text` in the box titled "Norvik", under the squirrel like every
// window of the program (standard error alone without a display); returns
// once the user has closed it or the system asks the program to end.
void show_start_message(const std::string& text);

// Logs (when logging exists), writes the error file when a folder is given
// and shows the message in the box of show_start_message.
void report_failed_start(const std::optional<std::filesystem::path>& folder, const std::string& message);

// Reports the failed start, then ends the process with code 1.
[[noreturn]] void fatal_startup_error(const std::optional<std::filesystem::path>& folder,
                                      const std::string& message);

}  // namespace norvik::app
