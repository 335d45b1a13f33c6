/*
 * Counts an unbroken stretch of activity in tracker seconds and tells when a break should be
 * proposed. Each tick first looks for reasons to drop the count, then starts or continues it, and
 * last tests the threshold, the pet and the wait since the last proposal.
 */
#include "desktop/pause/break_tracker.h"

#include <algorithm>

#include "core/language.h"
#include "core/text_util.h"

namespace norvik::desktop {
namespace {

constexpr BiText kAnHour{"un'ora", "an hour"};
constexpr BiText kHours{"{} ore", "{} hours"};
constexpr BiText kBreakMinutes{"{} minuti", "{} minutes"};
constexpr BiText kQuestion{
    "Sei al computer da {}. Due minuti di pausa? Alzati, sgranchisciti, guarda lontano.",
    "You've been at the computer for {}. A two-minute break? Get up, stretch, look into the distance."};

// last_tick is kept, so the next tick can still measure its gap.
void reset_count(BreakTracker& t) {
    t.activity_start.reset();
    t.next_proposal_at = 0;
}

}  // namespace

std::uint32_t break_threshold_minutes(std::uint32_t setting) { return std::clamp<std::uint32_t>(setting, 15, 180); }

std::optional<std::uint32_t> break_tick_step(BreakTracker& t, std::uint64_t now, const BreakTickInput& in) {
    if (!in.enabled || !in.idle_ms) {
        reset_count(t);
        return std::nullopt;
    }
    const std::uint32_t threshold = break_threshold_minutes(in.minutes);
    // A clock reading behind the last tick counts as no gap; the unsigned difference would
    // otherwise wrap to a huge one.
    const std::optional<std::uint64_t> gap =
        t.last_tick ? std::optional(now >= *t.last_tick ? now - *t.last_tick : 0) : std::nullopt;
    t.last_tick = now;
    if (*in.idle_ms >= kIdleResetMs || (gap && *gap >= kGapResetSecs)) {
        reset_count(t);
        return std::nullopt;
    }
    if (!t.activity_start) {
        // The start is dated back to the last input: at second 1000 with 20000 ms idle it is 980,
        // and never below 0.
        const std::uint64_t idle_secs = *in.idle_ms / 1000;
        t.activity_start = now >= idle_secs ? now - idle_secs : 0;
    }
    const bool long_enough = now >= *t.activity_start && now - *t.activity_start >= std::uint64_t{threshold} * 60;
    if (!long_enough || !in.interruptible || now < t.next_proposal_at) return std::nullopt;
    // With a start at 980 and 50 minutes, the first proposal can come at 3980 and the next at
    // 4880. A tick refused because the pet is busy does not reach this line, so a later tick can
    // propose at once.
    t.next_proposal_at = now + kProposalPauseSecs;
    return threshold;
}

void reset_after_break(BreakTracker& t) { reset_count(t); }

std::string break_duration_text(std::uint32_t minutes) {
    if (minutes == 60) return std::string(kAnHour.pick());
    // 120 gives "2 hours", while 90 stays "90 minutes".
    if (minutes > 60 && minutes % 60 == 0) return fill(kHours.pick(), {std::to_string(minutes / 60)});
    return fill(kBreakMinutes.pick(), {std::to_string(minutes)});
}

std::string break_question_text(std::uint32_t minutes) {
    return fill(kQuestion.pick(), {break_duration_text(minutes)});
}

}  // namespace norvik::desktop
