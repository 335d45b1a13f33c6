#pragma once
// The pet page's answers for the rest of its life, once its first drawing
// has come. A skin can hold the page's engine long after that drawing (a
// part first shown at a blink, a change some seconds in), and a page may
// stall for reasons of its own: a stuck page leaves the pet frozen on the
// desktop and takes the clicks meant for it. So while the pet's window is
// shown the program asks the page every few seconds to answer once it has
// drawn its next frame (a hidden document answers at once, as it draws
// none), and a page that has not answered for the limit is stuck.
//
// Only the time the program's own loop runs on time counts: a tick that
// comes late counts no more than a short gap, so a program starved by a
// busy machine never takes its own delay for the page's. The limit leaves
// a loaded machine's slowest frame far behind.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace norvik::pet {

inline constexpr std::chrono::seconds kPageAnswerLimit{10};
// Each question costs the resting pet's processes a little (at two seconds
// apart, a sleeping pet's share of a core went from 0.8 % to 2.5 %).
inline constexpr std::chrono::seconds kPageAskEvery{5};
// The most one tick counts, however late it comes.
inline constexpr std::chrono::seconds kPageMostCountedGap{2};

class PageAnswers {
public:
    using Clock = std::chrono::steady_clock;
    explicit PageAnswers(Clock::duration limit = kPageAnswerLimit) : limit_(limit) {}

    // The page drew its first frame with the skin read from `folder`: it is
    // watched from now on.
    void drawn(std::filesystem::path folder, Clock::time_point now);
    // The page loads again (it asked for a skin anew): not watched until it
    // has drawn.
    void stop();

    struct Step {
        std::optional<std::uint64_t> ask;                 // a question to ask the page now
        std::optional<std::filesystem::path> stuck;        // the folder of a stuck page's skin, told once
    };
    // At every tick of the program's loop, with whether the window is shown.
    Step tick(Clock::time_point now, bool shown);
    // The page answered question `number`, or its process ended (a new one
    // will ask for its skin): how long after the question, when it was the
    // one awaited.
    std::optional<Clock::duration> answered(std::uint64_t number, Clock::time_point now);

    bool watching() const { return folder_.has_value(); }

private:
    Clock::duration limit_;
    std::optional<std::filesystem::path> folder_;
    std::optional<std::uint64_t> out_;  // the question not yet answered
    std::uint64_t next_ = 1;
    Clock::time_point last_tick_{};
    Clock::time_point last_answer_{};
    Clock::time_point asked_at_{};
    Clock::duration waited_{};  // counted since the question went out
};

}  // namespace norvik::pet
