#pragma once
// The settings page's history of tidy-ups: the newest operations, and
// clearing them (files on disk are never touched).
#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "store/records.h"

namespace norvik::organizer {

class TidyContext;

nlohmann::ordered_json operation_summary_json(const OperationHistoryRow& row);

// At most 200 rows, newest first; `limit` 0 asks for one.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> list_operations(TidyContext& ctx, std::uint32_t limit);
asio::awaitable<std::expected<void, std::string>> clear_history(TidyContext& ctx);

}  // namespace norvik::organizer
