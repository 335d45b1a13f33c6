#pragma once
// Dropping files on a window of another program the way a file manager does:
// the XDND protocol spoken from a window of this process, with the files
// offered as "text/uri-list". No pointer is moved, so a busy display or a
// window manager in the way cannot turn the drop into a click.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test {

// Drops `files` on the top-level window `window` on `display`, at the point
// `at` of the window (its centre when none), and waits, up to `limit`, for the
// target to take the data and say it is done. The error says which step the
// target did not answer or refused.
std::expected<void, std::string> drop_files_on_window(const std::string& display, unsigned long window,
                                                      const std::vector<std::filesystem::path>& files,
                                                      std::chrono::milliseconds limit,
                                                      std::optional<std::pair<int, int>> at = std::nullopt);

// A visible window of process `pid` on `display` titled "Norvik" whose
// width:height is the given one (the pet 160:200, the preview 600:520).
std::optional<unsigned long> norvik_window_of(const std::string& display, int pid, int width, int height);

// Drops `files` on the pet window of process `pid` until the program's log
// says the drop arrived ("drop di N file"): the pet's page hears drops only
// once it has loaded, so a drop made earlier is made again, as a user would.
// The last failure when none arrived within `limit`.
std::expected<void, std::string> drop_on_pet(const std::string& display, int pid,
                                             const std::vector<std::filesystem::path>& files,
                                             const std::filesystem::path& log, std::chrono::milliseconds limit);

}  // namespace norvik::test
