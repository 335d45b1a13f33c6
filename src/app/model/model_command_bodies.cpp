/*
 * Binds the hardware report, the choice of a model and its deletion to the command table. Each
 * body finds the application state, awaits the matching operation on its model part and hands the
 * outcome to one shared conversion for the page.
 */
#include "app/model/model_command_bodies.h"

#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "llm/hardware_report.h"
#include "llm/model_commands.h"

namespace norvik::app {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;

// An error passes through unchanged; a success is turned into JSON by to_json.
CommandResult to_page(const ModelCommandResult& r) {
    if (!r) return std::unexpected(r.error());
    return nlohmann::json(to_json(*r));
}

}  // namespace

void register_model_commands(commands::CommandTable& table) {
    // The dispatcher answers these only once AppState is registered.
    table.set_body<CommandId::get_hardware>([](CallContext ctx, commands::args::GetHardware) -> asio::awaitable<CommandResult> {
        // The shared pointer lives in the coroutine's frame, so the state outlasts the suspension
        // at co_await.
        auto state = ctx.states.find<AppState>();
        co_return to_page(co_await get_hardware(state->model));
    });
    table.set_body<CommandId::set_model>([](CallContext ctx, commands::args::SetModel a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        // The arguments belong to this call, so the id can be moved out.
        co_return to_page(co_await set_model(state->model, std::move(a.id)));
    });
    table.set_body<CommandId::delete_model>([](CallContext ctx, commands::args::DeleteModel a) -> asio::awaitable<CommandResult> {
        auto state = ctx.states.find<AppState>();
        co_return to_page(co_await delete_model(state->model, std::move(a.id)));
    });
}

}  // namespace norvik::app
