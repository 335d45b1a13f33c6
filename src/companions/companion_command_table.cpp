/*
 * Binds each companion command id to a coroutine that answers it with JSON or an error text. The
 * two question commands work straight from the managed states. The others first fetch the
 * CompanionEnv, answer not-ready when it is null, and otherwise await the function that does the
 * work. The bodies capture nothing and take their arguments by value, so what they need after a
 * suspension lives in the coroutine frame.
 */
#include "companions/companion_command_table.h"

#include "commands/dispatcher.h"
#include "companions/ask/ask_question.h"
#include "companions/reminders/companion_commands.h"

namespace norvik::companions {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;
namespace args = commands::args;

// Looked up at each call rather than at registration, so the table can be filled before the
// environment exists.
std::shared_ptr<CompanionEnv> env_of(CallContext& ctx) { return companion_env(ctx.states); }

// The text carries the command's own name, taken from the id in the call context.
CommandResult not_ready(CommandId id) { return std::unexpected(commands::state_not_managed_text(command_name(id))); }

}  // namespace

void register_companion_commands(commands::CommandTable& t) {
    t.set_body<CommandId::get_pending_ask>([](CallContext ctx, args::GetPendingAsk) -> asio::awaitable<CommandResult> {
        // No open question is a normal answer, JSON null, and not an error.
        const auto q = get_pending_ask(ctx.states);
        co_return q ? to_json(*q) : nlohmann::json(nullptr);
    });
    t.set_body<CommandId::answer_ask>([](CallContext ctx, args::AnswerAsk a) -> asio::awaitable<CommandResult> {
        auto r = answer_ask(ctx.states, a.id, a.action);
        // The error text passes to the page unchanged; success has nothing to tell and answers
        // null.
        if (!r) co_return std::unexpected(std::move(r.error()));
        co_return nlohmann::json(nullptr);
    });
    t.set_body<CommandId::list_reminders>([](CallContext ctx, args::ListReminders) -> asio::awaitable<CommandResult> {
        // The local shared_ptr keeps the environment alive across the await below, and the other
        // reminder, note and spending bodies rely on the same pattern.
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        co_return co_await list_reminders(env);
    });
    t.set_body<CommandId::add_reminder>([](CallContext ctx, args::AddReminder a) -> asio::awaitable<CommandResult> {
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        // The strings can be moved because this coroutine owns `a` and doesn't read it again.
        co_return co_await add_reminder(env, std::move(a.date), std::move(a.time), std::move(a.text));
    });
    t.set_body<CommandId::delete_reminder>([](CallContext ctx, args::DeleteReminder a) -> asio::awaitable<CommandResult> {
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        co_return co_await delete_reminder(env, a.id);
    });
    t.set_body<CommandId::export_reminders_ics>(
        [](CallContext ctx, args::ExportRemindersIcs) -> asio::awaitable<CommandResult> {
            auto env = env_of(ctx);
            if (!env) co_return not_ready(ctx.command);
            co_return co_await export_reminders_ics(env);
        });
    t.set_body<CommandId::list_notes>([](CallContext ctx, args::ListNotes a) -> asio::awaitable<CommandResult> {
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        // The limit is handed on as received; list_notes decides what to do with it.
        co_return co_await list_notes(env, a.limit);
    });
    t.set_body<CommandId::add_note>([](CallContext ctx, args::AddNote a) -> asio::awaitable<CommandResult> {
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        co_return co_await add_note(env, std::move(a.text));
    });
    t.set_body<CommandId::delete_note>([](CallContext ctx, args::DeleteNote a) -> asio::awaitable<CommandResult> {
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        co_return co_await delete_note(env, a.id);
    });
    t.set_body<CommandId::list_amounts>([](CallContext ctx, args::ListAmounts a) -> asio::awaitable<CommandResult> {
        auto env = env_of(ctx);
        if (!env) co_return not_ready(ctx.command);
        co_return co_await list_amounts(env, a.limit);
    });
}

}  // namespace norvik::companions
