/*
 * Reads the newest tidy-up operations from the store as JSON for the settings page, and clears the
 * history. Both go through call_archive, which runs the given function on the store and hands back
 * its result or an error text. The first error ends the coroutine and is passed on unchanged.
 */
#include "organizer/history.h"

#include <algorithm>

#include "core/log.h"
#include "organizer/destinations/run_places.h"
#include "organizer/tidy_context.h"
#include "store/call_archive.h"

namespace norvik::organizer {

// The ordered JSON type keeps the keys in the order written here. Enumerations go out as their
// keys, and the path goes through path_text, so invalid sequences cannot break the JSON text.
nlohmann::ordered_json operation_summary_json(const OperationHistoryRow& row) {
    return nlohmann::ordered_json{{"id", row.id},
                                  {"created_at", row.created_at},
                                  {"kind", operation_kind_key(row.kind)},
                                  {"category", category_key(row.category)},
                                  {"dest_dir", path_text(row.dest_dir)},
                                  {"files", row.files},
                                  {"undone", row.undone},
                                  {"other_machine", row.other_machine}};
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> list_operations(TidyContext& ctx,
                                                                                  std::uint32_t limit) {
    // Both ends are bounded: 0 becomes 1 and 500 becomes 200.
    const std::uint32_t bounded = std::clamp<std::uint32_t>(limit, 1, 200);
    auto query = [bounded, machine = ctx.machine](Store& s) { return s.recent_operations(bounded, machine); };
    auto rows = co_await call_archive(ctx.runtime, ctx.store, std::move(query));
    if (!rows) co_return std::unexpected(rows.error());
    log::get("norvik_lib::commands")->debug("storico letto dalla pagina: {} operazioni", rows->size());
    // Starting from an explicit array makes an empty history come out as [] and not as null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& row : *rows) out.push_back(operation_summary_json(row));
    co_return out;
}

asio::awaitable<std::expected<void, std::string>> clear_history(TidyContext& ctx) {
    auto cleared = co_await call_archive(ctx.runtime, ctx.store, [](Store& s) { return s.clear_history_rows(); });
    if (!cleared) co_return std::unexpected(cleared.error());
    // Reached only when the rows were cleared, so a failed clear leaves the undo item as it was.
    ctx.neighbours.refresh_undo_item();
    co_return std::expected<void, std::string>{};
}

}  // namespace norvik::organizer
