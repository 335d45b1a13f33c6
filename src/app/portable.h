#pragma once
// Portable runs keep everything in a `data` folder beside the executable and
// hold an exclusive lock on it for the life of the process.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_lock.h"

namespace norvik::app {

inline constexpr const char* kPortableMarker = "Norvik.portable";
inline constexpr const char* kWriteTestFile = ".norvik-prova-scrittura";
// The lock file of a data folder, portable, demo or installed: one run per folder.
inline constexpr const char* kLockFile = "norvik.lock";

// The folder holding the executable (or the .app bundle that holds it) when
// `Norvik.portable` is a file there.
std::optional<std::filesystem::path> portable_base_dir(const std::filesystem::path& executable);

// Creates the folder and proves a file can be written in it.
std::expected<void, std::string> probe_writable(const std::filesystem::path& folder);

// Points the toolkit's own folders (configuration, data, cache, state) into
// the data folder, so that nothing of the run stays on the computer. The
// user's own folders are read first, and programs the run launches get the
// user's values back.
void enter_portable_environment(const std::filesystem::path& data);

// Exclusive lock on `norvik.lock` in the folder, held until the process ends.
std::expected<platform::LockOutcome, std::string> lock_data_folder(const std::filesystem::path& folder);

}  // namespace norvik::app
