#pragma once
// What the desktop integration asks of its neighbours, one narrow seam per
// neighbour: the pet, the question window, the chat bar and the tidy-up.
// Each member has a default that answers sensibly while the neighbour is
// not wired in; the application replaces the members it can serve.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "pet/vocabulary.h"
#include "platform/keyboard_catch.h"

namespace norvik::desktop {

// The pet's operations (its state, its voice and its window).
struct PetServices {
    std::function<bool()> dnd = [] { return false; };
    // Sets Do not disturb, saves it and tells the engine.
    std::function<void(bool on)> set_dnd = [](bool) {};
    std::function<bool()> reading = [] { return false; };
    // Hides the pet and its bubble when shown, shows them otherwise.
    std::function<void()> toggle_visible = [] {};
    // Opens the chat bar in a task of its own; reports its own failure.
    std::function<void()> spawn_open_chat = [] {};
    // A line in the bubble with the mood's sound, under Do not disturb's rule.
    std::function<void(std::string text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl_ms)> notify =
        [](std::string, pet::BubbleMood, std::optional<std::uint64_t>) {};
    // A line in the bubble without sound, under Do not disturb's rule.
    std::function<void(std::string text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl_ms)> say =
        [](std::string, pet::BubbleMood, std::optional<std::uint64_t>) {};
    // A line in the bubble whatever Do not disturb says: the answer to what
    // the user just did.
    std::function<void(std::string text, pet::BubbleMood mood, std::optional<std::uint64_t> ttl_ms)> tell =
        [](std::string, pet::BubbleMood, std::optional<std::uint64_t>) {};
    std::function<void(pet::PetSound)> sound = [](pet::PetSound) {};
    // The animation for `ms`, then back to idle unless something else took over.
    std::function<void(pet::PetAnim, std::uint64_t ms)> play_for = [](pet::PetAnim, std::uint64_t) {};
    // The animation with the facing kept and no speed.
    std::function<void(pet::PetAnim)> set_anim = [](pet::PetAnim) {};
    struct AnimAndReading {
        pet::PetAnim anim = pet::PetAnim::idle;
        std::uint8_t reading = 2;  // 0 no, 1 yes, 2 unknown (no pet state)
    };
    std::function<AnimAndReading()> anim_and_reading = [] { return AnimAndReading{}; };
    // Do not disturb off, not hidden for a full-screen program, not reading,
    // not asleep, no preview window and no focus work phase.
    std::function<bool()> interruptible = [] { return false; };
    // Refresh to the pet engine.
    std::function<void()> refresh = [] {};
};

// A button of the question window.
struct AskAction {
    std::string id;
    std::string label;
};

// The chosen button's id; none (no answer in time, withdrawn, no longer
// current); or the text of why the question could not be shown.
using AskOutcome = std::expected<std::optional<std::string>, std::string>;

// The question window (one question at a time, 60 s each).
struct QuestionService {
    std::function<asio::awaitable<AskOutcome>(std::string text, std::vector<AskAction> actions)> ask =
        [](std::string, std::vector<AskAction>) -> asio::awaitable<AskOutcome> {
        co_return std::unexpected(std::string("stato delle domande assente"));
    };
    // As `ask`; `still_current` is tested when the question's turn comes.
    std::function<asio::awaitable<AskOutcome>(std::string text, std::vector<AskAction> actions,
                                              std::function<bool()> still_current)>
        ask_if_current = [](std::string, std::vector<AskAction>, std::function<bool()>) -> asio::awaitable<AskOutcome> {
        co_return std::unexpected(std::string("stato delle domande assente"));
    };
    // Ends the open question without an answer when one of its buttons has
    // one of `ids`; any other question is left alone.
    std::function<void(const std::vector<std::string>& ids)> withdraw_if_has_action = [](const std::vector<std::string>&) {};
};

// The chat bar beside the pet.
struct ChatBarService {
    std::function<asio::awaitable<std::expected<void, std::string>>()> open =
        []() -> asio::awaitable<std::expected<void, std::string>> {
        co_return std::unexpected(std::string("barra della chat non disponibile"));
    };
    std::function<asio::awaitable<std::expected<void, std::string>>()> close =
        []() -> asio::awaitable<std::expected<void, std::string>> {
        co_return std::unexpected(std::string("barra della chat non disponibile"));
    };
    // On the window event loop's thread: the keys `held` since a request
    // for the bar reach it once it has the focus (see platform::KeyboardCatch).
    std::function<void(std::unique_ptr<platform::KeyboardCatch> held)> expect_typing =
        [](std::unique_ptr<platform::KeyboardCatch>) {};
};

// The tidy-up's menu actions.
struct TidyUpService {
    // Asks the running reading to stop; nothing when none runs.
    std::function<void()> stop_reading = [] {};
    // The menu's undo flow: confirmation, then the undo with its messages.
    std::function<asio::awaitable<void>()> undo_last_from_menu = []() -> asio::awaitable<void> { co_return; };
};

}  // namespace norvik::desktop
