#pragma once
// The folders a tidy-up created, removed again once they hold nothing of the
// user's (only the clutter files other systems leave behind). Links are never
// followed; folders above the created levels are never touched. Blocking.
#include <cstdint>
#include <filesystem>

namespace norvik::organizer {

void remove_empty_folders(const std::filesystem::path& folder, std::uint32_t levels);

}  // namespace norvik::organizer
