#pragma once
// Showing where tidied documents are: a tidied document selected in the file
// manager, and the short form of a destination folder that menus and
// questions show.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

namespace norvik::organizer {

class TidyContext;

// The folder's name, or "parent/name" when the name is all digits (a year or
// a month under its category folder).
std::string path_for_display(const std::filesystem::path& path);

// The archived document selected in the file manager; a refusal is the text to show.
asio::awaitable<std::expected<void, std::string>> reveal_archived_document(TidyContext& ctx, std::int64_t id);

}  // namespace norvik::organizer
