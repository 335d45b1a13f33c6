#pragma once
// Any neighbour's question in the companions' question window; the buttons
// keep their ids and labels.
#include <string>
#include <vector>

#include "companions/ask/ask_question.h"
#include "core/managed_states.h"

namespace norvik::app {

// Every neighbour has its own action record with an id and a label.
template <class Action>
std::vector<companions::AskAction> ask_buttons(std::vector<Action> actions) {
    std::vector<companions::AskAction> buttons;
    buttons.reserve(actions.size());
    for (auto& a : actions) buttons.push_back({std::move(a.id), std::move(a.label)});
    return buttons;
}

template <class Action>
asio::awaitable<companions::AskOutcome> ask_in_window(ManagedStates& states, std::string text,
                                                      std::vector<Action> actions) {
    auto buttons = ask_buttons(std::move(actions));
    // Named before awaiting: GCC 12 destroys temporaries of a co_await expression twice.
    auto asking = companions::ask_question(states, std::move(text), std::move(buttons));
    co_return co_await std::move(asking);
}

}  // namespace norvik::app
