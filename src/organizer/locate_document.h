#pragma once
// The one rule that turns an archived document's id into where its file lies
// now, or into a refusal the user can read; and the opening of that file
// with its default application.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

namespace norvik::organizer {

class TidyContext;

asio::awaitable<std::expected<std::filesystem::path, std::string>> locate_document(TidyContext& ctx, std::int64_t id);

// On success the pet reads for a moment; a refusal comes back as the text to show.
asio::awaitable<std::expected<void, std::string>> open_archived_document(TidyContext& ctx, std::int64_t id);

}  // namespace norvik::organizer
