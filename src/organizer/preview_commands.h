#pragma once
// The commands of the preview page (reading, previewing the destination,
// reading one file again, leaving) and of the settings' destination test, the
// pet's drop and the stop of a reading.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/category.h"

namespace norvik::organizer {

class TidyContext;

// drop_files: a refusal text when a path was not handed over by the user;
// otherwise the paths go to the images offer or to the tidy-up (none).
std::optional<std::string> drop_files(std::shared_ptr<TidyContext> ctx, std::vector<std::filesystem::path> paths);

// Asks a running reading to stop; false when none runs.
bool stop_reading(TidyContext& ctx);

// get_pending_batch: a copy of the waiting batch in its page form, or null.
asio::awaitable<nlohmann::ordered_json> pending_batch_json(TidyContext& ctx);

// preview_destination: {dir, warning} for the batch with this category and folder name.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> preview_destination(TidyContext& ctx,
                                                                                      std::uint64_t batch_id,
                                                                                      Category category,
                                                                                      std::string folder_name);

// cancel_batch: the waiting batch dropped, untouched on disk, and the window
// closed shortly after; a page left from another batch while a newer one
// waits changes nothing.
asio::awaitable<void> cancel_batch(TidyContext& ctx, std::uint64_t batch_id);

// reclassify_item: the item read and classified again; the new item.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> reclassify_item(TidyContext& ctx,
                                                                                  std::uint64_t batch_id,
                                                                                  std::uint32_t item_id);

// test_destination: the folder a tidy-up of `category` would use today with
// this template, nothing saved.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> test_destination(TidyContext& ctx,
                                                                                   std::string template_text,
                                                                                   Category category);

}  // namespace norvik::organizer
