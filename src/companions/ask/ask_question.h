#pragma once
// The question window: any task puts a short question with one to three
// buttons beside the pet and waits, without blocking a thread, for the
// chosen button (at most 60 s). One question is open at a time; the others
// wait their turn in the order they asked.
//
//   auto answer = co_await ask_question(states, text, {{"yes", "Sì"}, {"no", "No"}});
//   if (!answer) log(answer.error());          // nothing could be shown
//   else if (*answer == "yes") ...             // the user chose "yes"
//   else ...                                   // no answer (time out, window closed)
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "core/managed_states.h"

namespace norvik::companions {

struct AskAction {
    std::string id;     // what the asker gets back
    std::string label;  // the button, already in the UI language
    bool operator==(const AskAction&) const = default;
};

struct AskQuestion {
    std::uint64_t id = 0;  // given when the question is stored: 1, 2, 3 ...
    std::string text;      // at most 160 characters once stored
    std::vector<AskAction> actions;
    bool operator==(const AskQuestion&) const = default;
};

// {"id": n, "text": "...", "actions": [{"id": "...", "label": "..."}]}
nlohmann::json to_json(const AskQuestion& q);

// The chosen action's id; nothing when no answer came; or the failure text
// (Italian, for the log) when nothing could be shown.
using AskOutcome = std::expected<std::optional<std::string>, std::string>;

asio::awaitable<AskOutcome> ask_question(ManagedStates& states, std::string text, std::vector<AskAction> actions);

// The same, and the new window takes the keyboard focus.
asio::awaitable<AskOutcome> ask_question_focused(ManagedStates& states, std::string text,
                                                 std::vector<AskAction> actions);

// The same as ask_question; `still_current` runs once the turn is held, and
// a question that went stale meanwhile is never shown (outcome: nothing).
asio::awaitable<AskOutcome> ask_question_if_current(ManagedStates& states, std::string text,
                                                    std::vector<AskAction> actions,
                                                    std::function<bool()> still_current);

// Ends the open question's wait without an answer (the focus timer
// withdraws its own question this way).
void withdraw_open_question(ManagedStates& states);

// The page's two commands.
// A copy of the open question, or none.
std::optional<AskQuestion> get_pending_ask(ManagedStates& states);
// Hands `action` to the asker of question `id`; the error is "Questa domanda
// non è più aperta." in the UI language.
std::expected<void, std::string> answer_ask(ManagedStates& states, std::uint64_t id, const std::string& action);

}  // namespace norvik::companions
