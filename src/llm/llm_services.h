#pragma once
// What the model runtime asks of the rest of the program: the pet's voice and
// the question window. The application wires these to the pet and to the
// question window; tests record them.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

namespace norvik {

struct LlmServices {
    enum class Mood { info, progress, error, success };
    enum class Reaction { happy, confused };

    struct QuestionAction {
        std::string id;
        std::string label;
    };
    struct Question {
        std::string text;
        std::vector<QuestionAction> actions;
    };
    // The chosen action id; none when the window closed or the time ran out;
    // an error text when the question could not be shown.
    using Answer = std::expected<std::optional<std::string>, std::string>;

    // A line in the speech bubble (no sound): text, mood, display time in ms,
    // progress fraction 0..1.
    std::function<void(const std::string&, Mood, std::optional<std::uint32_t>, std::optional<double>)> pet_say;
    // The same with the mood's sound, quiet under Do not disturb.
    std::function<void(const std::string&, Mood, std::optional<std::uint32_t>, std::optional<double>)> pet_notify;
    // Confused pet, error sound, error bubble.
    std::function<void(const std::string&)> pet_error;
    // An animation for a while.
    std::function<void(Reaction, std::uint32_t)> pet_play_for;
    // Shows a question and waits for the answer (at most 60 s).
    std::function<asio::awaitable<Answer>(Question)> ask_question;

    void say(const std::string& text, Mood mood, std::optional<std::uint32_t> ms = {},
             std::optional<double> progress = {}) const {
        if (pet_say) pet_say(text, mood, ms, progress);
    }
    void notify(const std::string& text, Mood mood, std::optional<std::uint32_t> ms = {},
                std::optional<double> progress = {}) const {
        if (pet_notify) pet_notify(text, mood, ms, progress);
    }
    void error(const std::string& text) const {
        if (pet_error) pet_error(text);
    }
    void play_for(Reaction reaction, std::uint32_t ms) const {
        if (pet_play_for) pet_play_for(reaction, ms);
    }
};

}  // namespace norvik
