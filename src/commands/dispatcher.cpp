/*
 * Turns a page call, known only by its name, into a typed command and makes sure an answer goes
 * back. A name that matches no command is refused before anything is moved out of the call.
 * Commands marked as running here are answered on the delivering thread; the others become a task
 * that checks the application state, decodes the arguments and awaits the registered body. Both
 * paths finish through the call's Responder, whose destructor supplies an error if a path ends
 * without an answer.
 */
#include "commands/dispatcher.h"

#include <exception>

#include <fmt/format.h>

#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"

namespace norvik::commands {
namespace {

constexpr BiText kInternalError{"Errore interno: riprova tra un attimo.", "Internal error: try again in a moment."};
constexpr BiText kNotAvailable{"Questa funzione non c'è ancora in questa versione ({}).",
                               "This feature isn't available in this version yet ({})."};

auto logger() { return log::get("norvik_lib::commands"); }

template <class Args>
asio::awaitable<void> run_task(CallContext ctx, PageCall call, Body<Args> body, bool state_ready) {
    const std::string_view name = command_name(ctx.command);
    // This decides which error wins when both apply. `confirm_batch` reports bad arguments before
    // a missing application state, while the other commands that need the state report the missing
    // state first.
    const bool state_after_args = ctx.command == CommandId::confirm_batch;
    const bool needs_state = needs_app_state(ctx.command);
    if (needs_state && !state_after_args && !state_ready) {
        call.responder.settle(std::unexpected(state_not_managed_text(name)));
        co_return;
    }
    auto args = decode_args<Args>(name, call.args);
    if (!args) {
        call.responder.settle(std::unexpected(std::move(args.error())));
        co_return;
    }
    if (needs_state && state_after_args && !state_ready) {
        call.responder.settle(std::unexpected(state_not_managed_text(name)));
        co_return;
    }
    if (!body) {
        logger()->warn("comando {} senza corpo registrato", name);
        call.responder.settle(std::unexpected(not_available_text(name)));
        co_return;
    }
    // The result starts as the internal error, so when the body throws, the page gets this text
    // and the exception's own message goes only to the log.
    CommandResult result = std::unexpected(std::string(kInternalError.pick()));
    try {
        result = co_await body(std::move(ctx), std::move(*args));
    } catch (const std::exception& e) {
        logger()->error("comando {}: errore interno: {}", name, e.what());
    }
    call.responder.settle(std::move(result));
}

}  // namespace

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The call this object still owes is answered before its callback is overwritten;
        // otherwise that page would be left waiting.
        if (settle_) settle(std::unexpected(std::string(kInternalError.pick())));
        settle_ = std::exchange(other.settle_, nullptr);
    }
    return *this;
}

Responder::~Responder() {
    if (settle_) settle(std::unexpected(std::string(kInternalError.pick())));
}

void Responder::settle(CommandResult result) {
    // The callback is taken out before it runs, so a second settle, or the destructor after a
    // settle, finds nothing to call.
    if (auto fn = std::exchange(settle_, nullptr)) fn(std::move(result));
}

std::string not_available_text(std::string_view command) { return fill(kNotAvailable.pick(), {command}); }

std::string state_not_managed_text(std::string_view command) {
    return fmt::format("state not managed for field `state` on command `{}`: the application is still starting",
                       command);
}

bool CommandTable::has_body(CommandId id) const {
    switch (id) {
#define NORVIK_COMMAND_HAS(name, Args, runs, state) \
    case CommandId::name: return static_cast<bool>(bodies_.name);
        NORVIK_COMMANDS(NORVIK_COMMAND_HAS)
#undef NORVIK_COMMAND_HAS
    }
    return false;
}

bool CommandTable::dispatch(PageCall&& call) {
    const auto id = find_command(call.name);
    if (!id) return false;
    if (runs_here(*id)) {
        answer_here(*id, std::move(call));
        return true;
    }
    // The generated cases pair the run-time id with the body slot of the same name, and the slot's
    // type fixes which Args the task decodes.
    switch (*id) {
#define NORVIK_COMMAND_SPAWN(name, Args, runs, state) \
    case CommandId::name: spawn(*id, std::move(call), bodies_.name); break;
        NORVIK_COMMANDS(NORVIK_COMMAND_SPAWN)
#undef NORVIK_COMMAND_SPAWN
    }
    return true;
}

template <class Args>
void CommandTable::spawn(CommandId id, PageCall&& call, const Body<Args>& body) {
    // Whether the state exists is read now, on the delivering thread, so a
    // call is judged by the moment it arrived.
    const bool ready = !needs_app_state(id) || (app_state_ready_ && app_state_ready_());
    CallContext ctx{id, call.window, runtime_, states_};
    // The task outlives this function, so it gets its own copy of the body: registering another
    // body later does not change a task already spawned. The runtime and the states travel by
    // reference and must outlive it.
    runtime_.spawn(run_task<Args>(std::move(ctx), std::move(call), body, ready));
}

void CommandTable::answer_here(CommandId id, PageCall&& call) {
    const std::string_view name = command_name(id);
    switch (id) {
        case CommandId::get_ui_language:
            call.responder.settle(nlohmann::json(language_tag(current_language())));
            return;
        case CommandId::bubble_hold: {
            auto a = decode_args<args::BubbleHold>(name, call.args);
            if (!a) {
                call.responder.settle(std::unexpected(std::move(a.error())));
                return;
            }
            // A hidden bubble, or one shown without a time to live, stays as it is.
            const auto token = bubble_.renew_if_timed ? bubble_.renew_if_timed() : std::nullopt;
            // With `hold` true the token is only renewed, which cancels a hide already scheduled
            // for the older token. With `hold` false the hide is scheduled for the new one: token
            // 8 is released, and a hold that renews it to 9 leaves that hide without effect.
            if (token && !a->hold && bubble_.release_after) bubble_.release_after(*token);
            call.responder.settle(nullptr);
            return;
        }
        case CommandId::pdf_can_pick: {
            const auto allowed = picker_allowed_ ? picker_allowed_() : std::nullopt;
            // This tests whether there is a value, not the value itself: false is a valid answer
            // for the page, and only an absent one is an error.
            if (!allowed) {
                call.responder.settle(std::unexpected(state_not_managed_text(name)));
                return;
            }
            call.responder.settle(nlohmann::json(*allowed));
            return;
        }
        default:
            call.responder.settle(std::unexpected(not_available_text(name)));
            return;
    }
}

}  // namespace norvik::commands
