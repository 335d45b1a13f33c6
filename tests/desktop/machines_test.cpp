// The focus session's and the active break's machines, on their own clocks.
#include <gtest/gtest.h>

#include "core/language.h"
#include "desktop/clock.h"
#include "desktop/focus/focus_session.h"
#include "desktop/pause/break_tracker.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;
using Kind = FocusPhase::Kind;

// The wall clock goes on during sleep but can be set by hand; the monotonic one can't be set but
// may stand still in sleep. Taking the larger elapsed time covers both: with 3600 s on the wall
// and 10 s monotonic the answer is 3600, and with the wall 100 s behind its origin the 60
// monotonic seconds count.
TEST(SessionClock, TheLargerOfMonotonicAndWallUnlessTheWallWentBack) {
    const ClockOrigin origin{std::chrono::system_clock::time_point{1000s}, std::chrono::steady_clock::time_point{50s}};
    struct Row {
        std::chrono::seconds wall, mono;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {1000s, 50s, 0},
        {1010s, 60s, 10},
        {4600s, 60s, 3600},  // the computer slept: the wall clock ran on
        {900s, 110s, 60},    // the wall clock was set back before the start
        {1005s, 40s, 5},     // a monotonic reading before its origin counts as 0
        {1000s, 1050s, 1000},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(seconds_since(origin, std::chrono::system_clock::time_point{r.wall},
                                std::chrono::steady_clock::time_point{r.mono}),
                  r.expected);
    }
}

// Work is kept between 1 and 180 minutes and the break between 1 and 60, so 0 and 0 become 60 s
// each, and 240 and 90 become 10800 s and 3600 s. The announced minutes are the clamped ones.
TEST(FocusSession, StartClampsLengthsAndRaisesTheGeneration) {
    struct Row {
        std::uint32_t minutes, break_minutes;
        std::uint64_t work_secs, break_secs;
        std::uint32_t announced;
    };
    const Row rows[] = {{25, 5, 1500, 300, 25}, {0, 0, 60, 60, 1}, {240, 90, 10800, 3600, 180}, {180, 60, 10800, 3600, 180}};
    for (const Row& r : rows) {
        FocusSession s;
        const Change c = start_session(s, 100, r.minutes, r.break_minutes);
        EXPECT_EQ(s.work_secs, r.work_secs);
        EXPECT_EQ(s.break_secs, r.break_secs);
        // Phases are stored by their end on the session's clock: a start at 100 with 1500 s of
        // work ends at 1600.
        EXPECT_EQ(s.phase_end, 100 + r.work_secs);
        EXPECT_EQ(s.running, PhaseKind::work);
        EXPECT_EQ(c.generation, 1u);
        EXPECT_EQ(c.step, (FocusPhase{Kind::Work, r.announced, {}}));
    }
    FocusSession s;
    // The end stops at the largest value. Plain addition would wrap round to 1489, and the phase
    // would look long over as soon as it began.
    start_session(s, std::numeric_limits<std::uint64_t>::max() - 10, 25, 5);
    EXPECT_EQ(s.phase_end, std::numeric_limits<std::uint64_t>::max());
}

TEST(FocusSession, AWholeCycleWithItsQuestionsAndLabels) {
    LanguageOverride it(Language::it);
    FocusSession s;
    // With no session running, the label shows the length passed in; once running, it shows the
    // time left.
    EXPECT_EQ(focus_item_label(s, 0, 25), "Concentrazione 25 min");
    start_session(s, 0, 25, 5);
    EXPECT_EQ(focus_item_label(s, 0, 25), "Interrompi concentrazione (25 min)");
    EXPECT_EQ(focus_item_label(s, 1, 25), "Interrompi concentrazione (25 min)");  // 1,499 s left
    // One second left still reads 1 min, because seconds are rounded up, and past the end the
    // label stays at 1 instead of reaching 0 or wrapping.
    EXPECT_EQ(focus_item_label(s, 1499, 25), "Interrompi concentrazione (1 min)");
    EXPECT_EQ(focus_item_label(s, 5000, 25), "Interrompi concentrazione (1 min)");

    TickResult early = tick_session(s, 1499);
    EXPECT_FALSE(early.ended);
    EXPECT_TRUE(early.work_running);
    EXPECT_TRUE(early.active);

    // The phase ends at the very second of phase_end. The session then stops running and waits for
    // an answer: no phase runs and phase_end is 0, but it still counts as active.
    TickResult due = tick_session(s, 1500);
    ASSERT_TRUE(due.ended);
    EXPECT_EQ(due.ended->step, (FocusPhase{Kind::AskBreak, 0, "Fatto: 25 minuti. Pausa di 5 minuti?"}));
    EXPECT_EQ(s.asking, PhaseKind::work);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.phase_end, 0u);
    EXPECT_TRUE(due.active);
    EXPECT_FALSE(due.work_running);
    EXPECT_EQ(focus_item_label(s, 1500, 25), "Interrompi concentrazione");

    // The answer carries the generation of the question it replies to. The break is counted from
    // the answer, not from the end of the work: 1510 + 300 = 1810.
    const auto rest = apply_choice(s, 1510, due.ended->generation, FocusChoice::TakeBreak);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->step, (FocusPhase{Kind::Break, 5, {}}));
    EXPECT_EQ(s.running, PhaseKind::rest);
    EXPECT_EQ(s.phase_end, 1810u);

    TickResult after_break = tick_session(s, 1810);
    ASSERT_TRUE(after_break.ended);
    EXPECT_EQ(after_break.ended->step, (FocusPhase{Kind::AskResume, 0, "Si riparte?"}));
    // Resuming uses the work length kept since the start: 1820 + 1500 = 3320.
    const auto again = apply_choice(s, 1820, after_break.ended->generation, FocusChoice::Resume);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->step, (FocusPhase{Kind::Work, 25, {}}));
    EXPECT_EQ(s.phase_end, 3320u);

    const auto stopped = stop_session(s);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->step, (FocusPhase{Kind::Stopped, 0, "Concentrazione interrotta."}));
    EXPECT_FALSE(s.active());
    const std::uint64_t generation = s.generation;
    EXPECT_FALSE(stop_session(s));  // idle: nothing changes, not even the generation
    EXPECT_EQ(s.generation, generation);
}

// After work one may take the break, go on with another round or stop; after a break, resume or
// stop. Other pairs are refused, and with no question open even Stop does nothing.
TEST(FocusSession, AnswersApplyOnlyToTheQuestionTheyBelongTo) {
    struct Row {
        std::optional<PhaseKind> asking;
        FocusChoice choice;
        bool applies;
    };
    const Row rows[] = {
        {PhaseKind::work, FocusChoice::TakeBreak, true}, {PhaseKind::work, FocusChoice::Again, true},
        {PhaseKind::work, FocusChoice::Resume, false},   {PhaseKind::work, FocusChoice::Stop, true},
        {PhaseKind::rest, FocusChoice::TakeBreak, false}, {PhaseKind::rest, FocusChoice::Again, false},
        {PhaseKind::rest, FocusChoice::Resume, true},    {PhaseKind::rest, FocusChoice::Stop, true},
        {std::nullopt, FocusChoice::Stop, false},
    };
    for (const Row& r : rows) {
        FocusSession s;
        s.work_secs = 600;
        s.break_secs = 120;
        s.asking = r.asking;
        s.generation = 7;
        EXPECT_EQ(apply_choice(s, 10, 7, r.choice).has_value(), r.applies) << choice_name(r.choice);
        if (r.applies) {
            // An accepted answer raises the generation, so sending the same answer twice can't
            // apply it twice; a refused one leaves it alone.
            EXPECT_EQ(s.generation, 8u);
        }
        else EXPECT_EQ(s.generation, 7u);
    }
    // A newer generation makes an old answer harmless.
    FocusSession s;
    s.asking = PhaseKind::work;
    s.generation = 9;
    // The choice itself would fit the open question; the generation alone, 8 against 9, rejects
    // it, and the question stays open.
    EXPECT_FALSE(apply_choice(s, 10, 8, FocusChoice::TakeBreak));
    EXPECT_EQ(s.asking, PhaseKind::work);
}

TEST(FocusSession, EnglishTextsAndMinutes) {
    LanguageOverride en(Language::en);
    FocusSession s;
    start_session(s, 0, 1, 1);
    const TickResult due = tick_session(s, 60);
    ASSERT_TRUE(due.ended);
    EXPECT_EQ(due.ended->step->text, "Done: 1 minute. A 1 minute break?");
    const auto stop = apply_choice(s, 61, due.ended->generation, FocusChoice::Stop);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->step->text, "All right, I'll stop here.");
    EXPECT_EQ(format_minutes(25), "25 minutes");
    EXPECT_EQ(format_minutes(0), "0 minutes");
    LanguageOverride it(Language::it);
    EXPECT_EQ(format_minutes(1), "1 minuto");
    EXPECT_EQ(format_minutes(0), "0 minuti");
    // Seconds are rounded up to minutes, 1501 giving 26, and never go below 1. That floor belongs
    // to minutes_of; format_minutes prints a zero as it is.
    EXPECT_EQ(minutes_of(1501), 26u);
    EXPECT_EQ(minutes_of(0), 1u);
}

TEST(FocusSession, DebugForms) {
    EXPECT_EQ(debug_form({Kind::Work, 25, {}}), "Work { minutes: 25 }");
    EXPECT_EQ(debug_form({Kind::Break, 5, {}}), "Break { minutes: 5 }");
    // Quotes inside the text are escaped, so the form stays unambiguous on one line.
    EXPECT_EQ(debug_form({Kind::AskResume, 0, "Si \"riparte\"?"}), "AskResume(\"Si \\\"riparte\\\"?\")");
    // A missing or unknown answer counts as Stop. Matching minds the case, so "Break" stops while
    // "break" takes the break.
    EXPECT_EQ(focus_choice_of(std::nullopt), FocusChoice::Stop);
    EXPECT_EQ(focus_choice_of("Break"), FocusChoice::Stop);
    EXPECT_EQ(focus_choice_of("break"), FocusChoice::TakeBreak);
}

// Input for a tick with the reminder switched on. The values are given by position, so they must
// follow the order of the fields in BreakTickInput.
BreakTickInput active(std::uint64_t idle_ms, bool interruptible = true, std::uint32_t minutes = 50) {
    return {true, minutes, idle_ms, interruptible};
}

TEST(BreakTracker, ProposesAfterTheThresholdOnceEveryFifteenMinutes) {
    BreakTracker t;
    std::optional<std::uint32_t> due;
    std::uint64_t now = 0;
    // The step of the loop still runs after the tick that proposes, so that tick was at now - 5.
    // With 50 minutes it falls at 3000 s, and the next proposal is held back until 3900.
    for (; now <= 50 * 60 && !due; now += 5) due = break_tick_step(t, now, active(1000));
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, 50u);
    EXPECT_EQ(now - 5, 3000u);
    EXPECT_EQ(t.next_proposal_at, now - 5 + 900);
    const std::uint64_t proposed = now - 5;
    // Ticks go on at 5 s intervals up to 3895. Jumping straight to 3900 would be a gap of more
    // than 180 s and start the count again.
    for (; now < proposed + 900; now += 5) ASSERT_FALSE(break_tick_step(t, now, active(1000))) << now;
    EXPECT_TRUE(break_tick_step(t, proposed + 900, active(1000)));
}

TEST(BreakTracker, ResetsAndWaits) {
    // Idle for exactly three minutes starts the count again; a millisecond less does not.
    BreakTracker t;
    break_tick_step(t, 0, active(0));
    break_tick_step(t, 5, active(179'999));
    EXPECT_EQ(t.activity_start, 0u);
    break_tick_step(t, 10, active(180'000));
    EXPECT_FALSE(t.activity_start);

    // A gap of 180 s between ticks (a sleep) starts it again whatever the idle time.
    BreakTracker g;
    // The tick after the gap only clears the count; the new one begins with the tick after it, at
    // 185 and not at 180.
    break_tick_step(g, 0, active(0));
    break_tick_step(g, 180, active(0));
    EXPECT_FALSE(g.activity_start);
    break_tick_step(g, 185, active(0));
    EXPECT_EQ(g.activity_start, 185u);

    // Off, or the idle time unreadable: the count and the wait go, the last tick stays.
    BreakTracker off;
    break_tick_step(off, 0, active(0));
    // Planted so that the clearing can be seen, since the field would otherwise be 0 already.
    off.next_proposal_at = 500;
    EXPECT_FALSE(break_tick_step(off, 5, BreakTickInput{false, 50, 0, true}));
    EXPECT_FALSE(off.activity_start);
    EXPECT_EQ(off.next_proposal_at, 0u);
    // Stays at the last tick that counted, 0, though this one came at 5.
    EXPECT_EQ(off.last_tick, 0u);
    EXPECT_FALSE(break_tick_step(off, 10, BreakTickInput{true, 50, std::nullopt, true}));
    EXPECT_EQ(off.last_tick, 0u);

    // Not interruptible at the threshold: no proposal and no wait; it comes at the first chance.
    BreakTracker busy;
    // Set by hand to stand just before the threshold. The last tick at 2995 keeps the next one
    // from being taken for a gap.
    busy.activity_start = 0;
    busy.last_tick = 2995;
    EXPECT_FALSE(break_tick_step(busy, 3000, active(0, false)));
    // Had the 15 minutes been started here, the tick at 3005 would have stayed silent.
    EXPECT_EQ(busy.next_proposal_at, 0u);
    EXPECT_EQ(break_tick_step(busy, 3005, active(0, true)), 50u);
}

// The setting is held between 15 and 180 minutes. With 5 chosen, the proposal therefore comes at
// 900 s and reports 15, the threshold really used.
TEST(BreakTracker, ThresholdAndTexts) {
    EXPECT_EQ(break_threshold_minutes(5), 15u);
    EXPECT_EQ(break_threshold_minutes(500), 180u);
    BreakTracker t;
    t.activity_start = 0;
    t.last_tick = 895;
    EXPECT_EQ(break_tick_step(t, 900, active(0, true, 5)), 15u);

    struct Row {
        std::uint32_t minutes;
        std::string_view it, en;
    };
    // Whole hours are told in hours, with a wording of its own for one; anything else stays in
    // minutes, so 90 isn't rounded to an hour or two.
    const Row rows[] = {{60, "un'ora", "an hour"}, {90, "90 minuti", "90 minutes"}, {120, "2 ore", "2 hours"},
                        {180, "3 ore", "3 hours"}, {15, "15 minuti", "15 minutes"}};
    for (const Row& r : rows) {
        LanguageOverride it(Language::it);
        EXPECT_EQ(break_duration_text(r.minutes), r.it);
        LanguageOverride en(Language::en);
        EXPECT_EQ(break_duration_text(r.minutes), r.en);
    }
    LanguageOverride it(Language::it);
    EXPECT_EQ(break_question_text(50),
              "Sei al computer da 50 minuti. Due minuti di pausa? Alzati, sgranchisciti, guarda lontano.");
}

}  // namespace
}  // namespace norvik::desktop
