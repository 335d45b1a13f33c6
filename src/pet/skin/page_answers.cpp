/*
 * Alternates between a pause after the last answer and a wait for the next one, driven by tick. A
 * first drawing starts the watch, and the answer with the awaited number ends a wait. A wait that
 * reaches the limit gives up the folder and ends the watch until the next drawing.
 */
#include "pet/skin/page_answers.h"

#include <algorithm>

namespace norvik::pet {

void PageAnswers::drawn(std::filesystem::path folder, Clock::time_point now) {
    folder_ = std::move(folder);
    out_.reset();
    last_tick_ = now;
    last_answer_ = now;
    waited_ = {};
}

void PageAnswers::stop() {
    folder_.reset();
    out_.reset();
}

PageAnswers::Step PageAnswers::tick(Clock::time_point now, bool shown) {
    Step step;
    if (!folder_) return step;
    // A gap of 7 seconds counts as 2, and a clock value before the last tick as none.
    const Clock::duration gap = std::clamp<Clock::duration>(now - last_tick_, Clock::duration::zero(),
                                                             kPageMostCountedGap);
    last_tick_ = now;
    if (out_) {
        // A hidden window's page may keep its frame back: that time is not
        // held against it.
        if (shown) waited_ += gap;
        if (waited_ < limit_) return step;
        step.stuck = std::move(*folder_);
        stop();
        return step;
    }
    if (shown && now - last_answer_ >= kPageAskEvery) {
        // Numbers go on across skins, so a late answer to an older question does not match the one
        // awaited.
        out_ = next_++;
        waited_ = {};
        asked_at_ = now;
        step.ask = out_;
    }
    return step;
}

std::optional<PageAnswers::Clock::duration> PageAnswers::answered(std::uint64_t number, Clock::time_point now) {
    if (out_ != number) return std::nullopt;
    out_.reset();
    last_answer_ = now;
    return now - asked_at_;
}

}  // namespace norvik::pet
