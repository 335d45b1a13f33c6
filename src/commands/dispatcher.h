#pragma once
// The command dispatcher: every page call that passed the window's permission
// check arrives here by name. Three commands are answered at once; every other
// one runs as a task on the asynchronous runtime and reaches the body that its
// subsystem registered. A command whose body is not registered answers a clear
// error instead.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "commands/command_id.h"
#include "core/managed_states.h"
#include "core/runtime.h"

namespace norvik::commands {

// A command's value, or the user-ready text the page shows.
using CommandResult = std::expected<nlohmann::json, std::string>;

// Settles one page call exactly once, from any thread. A call dropped without
// an answer is settled with an internal-error text, so no page waits forever.
class Responder {
public:
    using Settle = std::function<void(CommandResult)>;
    Responder() = default;
    explicit Responder(Settle settle) : settle_(std::move(settle)) {}
    Responder(Responder&& other) noexcept : settle_(std::exchange(other.settle_, nullptr)) {}
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void settle(CommandResult result);

private:
    Settle settle_;
};

struct PageCall {
    std::string name;
    nlohmann::json args;  // one object, keys as the page wrote them
    std::string window;   // label of the calling window
    Responder responder;
};

// What a command body receives besides its decoded arguments.
struct CallContext {
    CommandId command;
    std::string window;
    Runtime& runtime;
    ManagedStates& states;
};

template <class Args>
using Body = std::function<asio::awaitable<CommandResult>(CallContext, Args)>;

// The pet's side of `bubble_hold`, filled by the pet subsystem.
struct BubbleSeam {
    // Under the pet state's lock: when the bubble is shown with a time to
    // live, renews the bubble token and returns the new value; otherwise
    // nothing.
    std::function<std::optional<std::uint64_t>()> renew_if_timed;
    // Hides the bubble 2720 ms later unless the token moved on (spawned).
    std::function<void(std::uint64_t token)> release_after;
};

template <CommandId Id>
struct ArgsOf;
#define NORVIK_COMMAND_ARGS(name, Args, runs, state) \
    template <>                                       \
    struct ArgsOf<CommandId::name> {                  \
        using type = args::Args;                      \
    };
NORVIK_COMMANDS(NORVIK_COMMAND_ARGS)
#undef NORVIK_COMMAND_ARGS

// "Questa funzione non c'è ancora in questa versione ({command})." in the UI
// language: the answer of a command whose subsystem has no body registered.
std::string not_available_text(std::string_view command);

// The text the page gets when the application state is not registered yet.
std::string state_not_managed_text(std::string_view command);

class CommandTable {
public:
    CommandTable(Runtime& runtime, ManagedStates& states) : runtime_(runtime), states_(states) {}

    // Registers the body of one command; a later registration replaces it.
    template <CommandId Id>
    void set_body(Body<typename ArgsOf<Id>::type> body);

    // Seams of the three commands answered here.
    void set_bubble_seam(BubbleSeam seam) { bubble_ = std::move(seam); }
    // Whether the system file picker may be used (false in portable runs);
    // nothing while the application state is not registered.
    void set_picker_allowed(std::function<std::optional<bool>()> fn) { picker_allowed_ = std::move(fn); }
    // True once the application state is registered (by the setup step).
    void set_app_state_ready(std::function<bool()> fn) { app_state_ready_ = std::move(fn); }

    bool has_body(CommandId id) const;

    // `dispatch_command`: true when the name is one of the commands, and the
    // call is then answered (now or by its task). For any other name it
    // returns false and leaves the call with the caller, unanswered.
    bool dispatch(PageCall&& call);

private:
    struct Bodies {
#define NORVIK_COMMAND_SLOT(name, Args, runs, state) Body<args::Args> name;
        NORVIK_COMMANDS(NORVIK_COMMAND_SLOT)
#undef NORVIK_COMMAND_SLOT
    };
    template <CommandId Id>
    auto& slot();

    void answer_here(CommandId id, PageCall&& call);
    template <class Args>
    void spawn(CommandId id, PageCall&& call, const Body<Args>& body);

    Runtime& runtime_;
    ManagedStates& states_;
    Bodies bodies_;
    BubbleSeam bubble_;
    std::function<std::optional<bool>()> picker_allowed_;
    std::function<bool()> app_state_ready_;
};

template <CommandId Id>
auto& CommandTable::slot() {
#define NORVIK_COMMAND_PICK(name, Args, runs, state) \
    if constexpr (Id == CommandId::name) return bodies_.name;
    NORVIK_COMMANDS(NORVIK_COMMAND_PICK)
#undef NORVIK_COMMAND_PICK
}

template <CommandId Id>
void CommandTable::set_body(Body<typename ArgsOf<Id>::type> body) {
    slot<Id>() = std::move(body);
}

}  // namespace norvik::commands
