#pragma once
// The program's own folders (data, logs, models, icons, the web engine's
// data and cache): made when missing, and never stopped by something else
// standing at their name.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace norvik::platform {

// Makes `folder` with every folder above it that is missing. The last
// `own_levels` names of the path are the program's own folders: whatever
// stands at one of them but a folder (a file, a FIFO, a socket, a device, a
// link that leads to no folder) is renamed out of the way, to the first free
// name "<name>.messo-da-parte-<n>" beside it, and the log says so. Nothing is
// followed, deleted or replaced; a link that leads to a folder is kept, as
// the user may have moved the folder elsewhere. The error, when the folder
// still cannot be made, says why in the user's language.
std::expected<void, std::string> make_own_folder(const std::filesystem::path& folder, std::size_t own_levels = 1);

// Why a folder could not be made, in the user's language.
std::string folder_error_text(const std::error_code& error);

}  // namespace norvik::platform
