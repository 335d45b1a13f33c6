#pragma once
// Deletes one file; a file that is already gone counts as deleted.
#include <filesystem>

namespace norvik::desktop {

// Never a folder: one at the path stays, with the warning
// "impossibile rimuovere {}: {}", like every failure other than absence.
void remove_path(const std::filesystem::path& path);

}  // namespace norvik::desktop
