/*
 * Gives the command table its bodies for reading the pending batch and for cancelling a batch by
 * id, each finding AppState at call time and handing its tidy state to the organizer.
 */
#include "app/tidy_command_bodies.h"

#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "organizer/pending_commands.h"

namespace norvik::app {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;

void register_tidy_commands(commands::CommandTable& table) {
    // The dispatcher answers these only once AppState is registered.
    table.set_body<CommandId::get_pending_batch>(
        [](CallContext ctx, commands::args::GetPendingBatch) -> asio::awaitable<CommandResult> {
            auto state = ctx.states.find<AppState>();
            const auto batch = co_await organizer::pending_batch_json(state->tidy);
            // The batch is written to text and parsed again, so the command's result is rebuilt
            // from the JSON text alone.
            co_return nlohmann::json::parse(batch.dump());
        });
    table.set_body<CommandId::cancel_batch>(
        [](CallContext ctx, commands::args::CancelBatch a) -> asio::awaitable<CommandResult> {
            auto state = ctx.states.find<AppState>();
            co_await organizer::cancel_pending_batch(state->tidy, a.batch_id);
            co_return nullptr;
        });
}

}  // namespace norvik::app
