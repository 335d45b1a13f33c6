#pragma once
// Removing a folder tree without ever following a link: a link inside it is
// removed as a link, and its target stays where it is.
#include <expected>
#include <system_error>

namespace norvik::app {

// Removes the entry `name` of the open folder `dir_fd` with everything below
// it. A missing entry is success.
std::expected<void, std::error_code> remove_tree_at(int dir_fd, const char* name);

}  // namespace norvik::app
