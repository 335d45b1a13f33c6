/*
 * Reads or drops the batch waiting in ctx.pending for the preview page; the window closes only
 * when take_if has handed a batch over.
 */
#include "organizer/pending_commands.h"

#include "organizer/tidy_context.h"

namespace norvik::organizer {

asio::awaitable<nlohmann::ordered_json> pending_batch_json(TidyContext& ctx) {
    co_return batch_to_json(co_await ctx.pending.copy());
}

asio::awaitable<void> cancel_pending_batch(TidyContext& ctx, std::uint64_t batch_id) {
    const auto taken = co_await ctx.pending.take_if(batch_id);
    if (taken) ctx.pet.close_preview_window();
}

}  // namespace norvik::organizer
