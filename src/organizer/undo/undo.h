#pragma once
// Undoing the newest tidy-up: from the settings' history (undo_last) or from
// the menus, after a question (undo_last_from_menu). One undo at a time, only
// the newest operation not undone, only on the computer that made it (a copy
// onto the portable drive excepted).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "organizer/undo/restore_files.h"
#include "store/records.h"

namespace norvik::organizer {

class TidyContext;

struct UndoReport {
    std::vector<std::string> restored;
    std::vector<std::pair<std::string, std::string>> renamed;
    std::vector<std::string> removed;
    std::vector<FileProblem> kept;
};
nlohmann::ordered_json undo_report_to_json(const UndoReport& report);

// A name shortened to `limit` characters around "…", its extension kept.
std::string short_display_name(std::string_view text, std::size_t limit);

// The operation may be undone from this computer.
bool undoable_here(const Operation& op, const std::string& machine);

// The pet's one sentence about an undo.
std::string undo_summary(const RestoreOutcome& outcome, bool archive_failed);

asio::awaitable<std::expected<UndoReport, std::string>> undo_last(TidyContext& ctx, std::int64_t operation_id);
asio::awaitable<void> undo_last_from_menu(TidyContext& ctx);
// With the undo lock held by the caller.
asio::awaitable<std::expected<UndoReport, std::string>> undo_operation(TidyContext& ctx, const Operation& op);

}  // namespace norvik::organizer
