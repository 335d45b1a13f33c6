// The chat's commands in the command table. Each finds the chat of this run
// among the managed states; before it exists the page gets a clear text.
#include "chat/chat_commands.h"
#include "chat/chat_turns.h"
#include "commands/dispatcher.h"

namespace norvik::chat {
namespace {

using commands::CallContext;
using commands::CommandId;
using commands::CommandResult;
namespace args = commands::args;

// The error text is built from the command's own name, so one helper serves every command
// registered below.
CommandResult unavailable(CommandId id) {
    return std::unexpected(commands::not_available_text(commands::command_name(id)));
}

// Adapts a result without a value to the table's type: success becomes JSON null, and a failure
// keeps its text.
CommandResult done(const VoidResult& r) {
    if (!r) return std::unexpected(r.error());
    return nlohmann::json(nullptr);
}

// A name that matches none of the three falls back to Document. A new hit kind needs its own
// branch here, or its id would be taken for a document's.
search::HitKind kind_of(std::string_view name) {
    if (name == "file") return search::HitKind::File;
    if (name == "note") return search::HitKind::Note;
    if (name == "reminder") return search::HitKind::Reminder;
    return search::HitKind::Document;
}

// Id picks the argument type at compile time, so a body whose parameter does not fit its command
// fails to build.
template <CommandId Id, class F>
void with_chat(commands::CommandTable& table, F body) {
    using Args = typename commands::ArgsOf<Id>::type;
    table.set_body<Id>([body](CallContext ctx, Args a) -> asio::awaitable<CommandResult> {
        // Looked up on each call, not at registration, so the table can be filled before the chat
        // exists. The body receives the pointer by value, which keeps the ChatApp alive while its
        // coroutine is suspended.
        const auto app = ctx.states.find<ChatApp>();
        if (!app) co_return unavailable(Id);
        co_return co_await body(app, std::move(a));
    });
}

}  // namespace

void register_chat_commands(commands::CommandTable& table) {
    // Answers with the turn number as soon as the task is started, without waiting for the answer.
    // The chat events carry the same number as "id", so the page can match them to its message.
    with_chat<CommandId::chat_send>(table, [](std::shared_ptr<ChatApp> app, args::ChatSend a) -> asio::awaitable<CommandResult> {
        const auto turn = chat_send(app, a.text);
        if (!turn) co_return std::unexpected(turn.error());
        co_return nlohmann::json(*turn);
    });
    // Replies null whether or not an answer was running.
    with_chat<CommandId::chat_cancel>(table, [](std::shared_ptr<ChatApp> app, args::ChatCancel) -> asio::awaitable<CommandResult> {
        chat_cancel(*app);
        co_return nlohmann::json(nullptr);
    });
    with_chat<CommandId::chat_close>(table, [](std::shared_ptr<ChatApp> app, args::ChatClose) -> asio::awaitable<CommandResult> {
        co_return done(close_chat_bar(*app));
    });
    with_chat<CommandId::chat_resize>(table, [](std::shared_ptr<ChatApp> app, args::ChatResize a) -> asio::awaitable<CommandResult> {
        co_return done(chat_resize(*app, a.height));
    });
    // The reply waits for the window: while an old one still holds the label, opening retries
    // after up to 40 pauses of 50 ms, about 2 seconds, before it fails.
    with_chat<CommandId::chat_open>(table, [](std::shared_ptr<ChatApp> app, args::ChatOpen) -> asio::awaitable<CommandResult> {
        co_return done(co_await open_chat_bar(app));
    });
    // chat_attach already yields JSON or a failure text, so it is passed on without done().
    with_chat<CommandId::chat_attach>(table, [](std::shared_ptr<ChatApp> app, args::ChatAttach a) -> asio::awaitable<CommandResult> {
        co_return co_await chat_attach(app, std::move(a.path));
    });
    with_chat<CommandId::chat_detach>(table, [](std::shared_ptr<ChatApp> app, args::ChatDetach) -> asio::awaitable<CommandResult> {
        chat_detach(*app);
        co_return nlohmann::json(nullptr);
    });
    // The id is passed together with its kind, here and in the two commands below, since the page
    // sends the kind as a plain name.
    with_chat<CommandId::chat_open_hit>(table, [](std::shared_ptr<ChatApp> app, args::ChatOpenHit a) -> asio::awaitable<CommandResult> {
        co_return done(co_await chat_open_hit(app, kind_of(a.kind), a.id));
    });
    with_chat<CommandId::chat_reveal_hit>(table, [](std::shared_ptr<ChatApp> app, args::ChatRevealHit a) -> asio::awaitable<CommandResult> {
        co_return done(co_await chat_reveal_hit(app, kind_of(a.kind), a.id));
    });
    with_chat<CommandId::chat_undo_hit>(table, [](std::shared_ptr<ChatApp> app, args::ChatUndoHit a) -> asio::awaitable<CommandResult> {
        co_return done(co_await chat_undo_hit(app, kind_of(a.kind), a.id));
    });
}

}  // namespace norvik::chat
