// The pet's vocabulary, its vitals over time and the night rules.
#include <cmath>

#include <gtest/gtest.h>

#include "pet/fake_world.h"
#include "pet/state_file.h"
#include "support/log_capture.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;
using pet::PetAnim;

TEST(PetVocabulary, NamesReadBackAndUnknownNamesListTheKnownOnes) {
    // The cast relies on the enum values running from 0 to kAnimCount - 1 without gaps. Each name
    // must lead back to its own value, so two animations sharing a name would fail here.
    for (std::size_t i = 0; i < pet::kAnimCount; ++i) {
        const auto a = static_cast<PetAnim>(i);
        EXPECT_EQ(pet::parse_anim(pet::anim_name(a)), a);
    }
    // Names are matched in their snake_case form only. The error quotes the rejected text and
    // lists accepted names, of which two are sampled below.
    const auto bad = pet::parse_anim("PeekOut");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("unknown variant `PeekOut`"), std::string::npos);
    EXPECT_NE(bad.error().find("`peek_out`"), std::string::npos);
    EXPECT_NE(bad.error().find("`dig`"), std::string::npos);
    EXPECT_FALSE(pet::parse_input_kind("doubleclick"));
    EXPECT_EQ(pet::parse_input_kind("anim_done"), pet::PetInputKind::anim_done);
}

TEST(PetVocabulary, FreshStateAndSkinLengths) {
    pet::PetStateCell cell;
    const pet::PetState s = cell.copy();
    EXPECT_EQ(s.mood, 60.0);
    EXPECT_EQ(s.energy, 70.0);
    EXPECT_EQ(s.facing, pet::Facing::right);
    EXPECT_EQ(s.anim, PetAnim::idle);
    EXPECT_EQ(s.place, pet::Place::ground());
    EXPECT_FALSE(s.visible || s.dnd || s.reading || s.outfit);
    EXPECT_EQ(s.anim_token + s.bubble_token + s.preview_token + s.say_token, 0u);

    // With no entry in one_shot_ms a built-in length applies, 3400 for groom and 2000 for walk. An
    // entry stored in the state takes precedence, as the 1200 below shows.
    EXPECT_EQ(pet::anim_one_shot_ms(cell, PetAnim::groom), 3400u);
    EXPECT_EQ(pet::anim_one_shot_ms(cell, PetAnim::walk), 2000u);
    cell.with([](pet::PetState& p) { p.one_shot_ms[PetAnim::groom] = 1200; });
    EXPECT_EQ(pet::anim_one_shot_ms(cell, PetAnim::groom), 1200u);
}

TEST(PetVocabulary, CostsStayWithinRange) {
    pet::PetStateCell cell;
    // Both values start close to a limit: a gain above 0.5 would push the mood past 100, and a
    // cost above 2 would push the energy below 0. The exact 100 and 0 expected below show that the
    // results are clamped.
    cell.with([](pet::PetState& p) {
        p.mood = 99.5;
        p.energy = 2.0;
    });
    pet::pounce_cost(cell);
    pet::climb_cost(cell);
    const auto s = cell.copy();
    EXPECT_EQ(s.mood, 100.0);
    EXPECT_EQ(s.energy, 0.0);
}

// Two places of the same kind are equal only if the window id and the side they carry are equal
// too.
TEST(PetVocabulary, PlacesCompareByTheirPayload) {
    EXPECT_EQ(pet::Place::on_window(1), pet::Place::on_window(1));
    EXPECT_NE(pet::Place::on_window(1), pet::Place::on_window(2));
    EXPECT_NE(pet::Place::behind_window(1, pet::Side::left), pet::Place::behind_window(1, pet::Side::right));
    EXPECT_EQ(pet::describe(pet::Place::behind_window(42, pet::Side::right)), "BehindWindow { id: 42, side: Right }");
    EXPECT_EQ(pet::describe(pet::Place::edge_hidden(pet::Side::left)), "EdgeHidden { side: Left }");
}

struct VitalsCase {
    const char* name;
    double mood, energy;
    PetAnim anim;
    std::chrono::seconds elapsed;
    double want_mood, want_energy;
};

TEST(PetVitals, MoodRelaxesAndEnergyFollowsTheAnimation) {
    // The mood closes its gap to 60 by a factor of 1/e every 30 minutes, from either side: 0 rises
    // to about 37.93 and 90 falls to about 71.04. Energy moves in a straight line, per minute +0.8
    // idle, -1 walking and -2.5 for a flip, so ten idle minutes turn 70 into 78. It stops at 100,
    // as the sleep and 12-hour rows show.
    const VitalsCase cases[] = {
        {"mood 0 after 30 minutes", 0, 50, PetAnim::idle, 30min, 60 * (1 - std::exp(-1.0)), 74},
        {"mood 90 relaxes downwards", 90, 50, PetAnim::idle, 30min, 90 - 30 * (1 - std::exp(-1.0)), 74},
        {"12 hours bring the mood to 60", 0, 50, PetAnim::idle, 12h, 60, 100},
        {"10 minutes asleep", 60, 70, PetAnim::sleep, 10min, 60, 100},
        {"10 minutes walking", 60, 70, PetAnim::walk, 10min, 60, 60},
        {"10 minutes idle", 60, 70, PetAnim::idle, 10min, 60, 78},
        {"10 minutes of tricks", 60, 70, PetAnim::flip, 10min, 60, 45},
    };
    for (const auto& c : cases) {
        World w;
        w.state.with([&](pet::PetState& s) {
            s.mood = c.mood;
            s.energy = c.energy;
            s.anim = c.anim;
        });
        // Obtained before the clock moves, so that the span update_vitals measures from
        // vitals_updated_at covers the whole of c.elapsed.
        auto& e = w.engine();
        w.clock.advance(c.elapsed);
        pet::update_vitals(e);
        const auto s = w.state.copy();
        EXPECT_NEAR(s.mood, c.want_mood, 1e-6) << c.name;
        EXPECT_NEAR(s.energy, c.want_energy, 1e-6) << c.name;
    }
}

TEST(PetVitals, TinyStepsAndABackwardClockChangeAlmostNothing) {
    World w;
    auto& e = w.engine();
    // One idle millisecond adds about 0.000013 energy at 0.8 per minute, well inside the tolerance
    // of 0.0001.
    w.clock.advance(1ms);
    pet::update_vitals(e);
    EXPECT_NEAR(w.state.copy().energy, 70.0, 1e-4);
    // The last update now lies an hour ahead of the clock. Counting that span as negative time
    // would take 48 energy at the idle rate and leave 22, so it must count as no time at all.
    e.vitals_updated_at = w.clock.now() + 1h;  // as if the clock went back
    pet::update_vitals(e);
    EXPECT_NEAR(w.state.copy().energy, 70.0, 1e-4);
}

TEST(PetVitals, CatchUpForTheTimeAway) {
    struct Case {
        const char* name;
        pet::Vitals in;
        // Seconds since the save. A negative value leaves the vitals as they were, and zero still
        // clamps them into range. One hour is two spans of 30 minutes, so a mood of 20 reaches
        // about 54.59. After twelve hours the gap left from 0 is 60 * exp(-24), about 2.3e-9,
        // which fits the tolerance of 1e-8.
        std::int64_t away;
        double mood, energy;
    } const cases[] = {
        {"30 minutes", {20, 10}, 1800, 20 + (1 - std::exp(-1.0)) * 40, 100},
        {"one hour", {20, 10}, 3600, 20 + (1 - std::exp(-2.0)) * 40, 100},
        {"three days count as twelve hours", {0, 0}, 3 * 86400, 60, 100},
        {"a save from the future", {20, 10}, -500, 20, 10},
        {"out of range values are clamped", {150, -5}, 0, 100, 0},
    };
    for (const auto& c : cases) {
        const auto v = pet::catch_up(c.in, c.away);
        EXPECT_NEAR(v.mood, c.mood, 1e-8) << c.name;
        EXPECT_NEAR(v.energy, c.energy, 1e-8) << c.name;
    }
}

TEST(PetNight, DayTimesParseStrictly) {
    // Results are minutes since midnight: 23:00 gives 23 * 60 = 1380 and +7:05 gives 425. A
    // one-digit hour, a plus sign and surrounding spaces are accepted, while 24:00, minute 60, a
    // missing part or a third part gives nullopt.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"23:00", 1380}, {"7:00", 420},     {"+7:05", 425},    {" 07:00 ", 420}, {"24:00", std::nullopt},
        {"07:60", std::nullopt}, {"7", std::nullopt}, {":30", std::nullopt}, {"-1:00", std::nullopt},
        {"07:00:00", std::nullopt}, {"", std::nullopt}, {"ab:cd", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(pet::parse_day_time(text), want) << text;
}

TEST(PetNight, NightSpansMidnightOrNot) {
    struct Case {
        // All three are minutes since midnight. The start belongs to the night and the end does
        // not: from 1380 to 420, minute 419 is night and 420 is day. A start later than the end
        // wraps past midnight, and equal times make an empty night, not a full day.
        int start, end, now;
        bool night;
    } const cases[] = {
        {1380, 420, 1380, true}, {1380, 420, 419, true}, {1380, 420, 420, false}, {1380, 420, 720, false},
        {480, 720, 480, true},   {480, 720, 719, true},  {480, 720, 720, false},  {600, 600, 600, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pet::is_night(c.start, c.end, c.now), c.night) << c.start << "-" << c.end << " at " << c.now;
    }
    // One missing bound is enough to have no night, so a time that parse_day_time refused switches
    // the rule off.
    EXPECT_FALSE(pet::is_night(std::nullopt, 420, 0));
}

TEST(PetNight, InvalidNightTimesWarnOnceAtStart) {
    // Opened before the world exists, so that a warning given while the engine starts is caught.
    LogCapture log({"norvik_lib::pet_state::engine"});
    World w;
    // Must be set before engine() is called below, since the warning is expected from the start.
    // 24:00 is one past the last valid hour.
    w.config.night_start = "24:00";
    w.engine();
    // An hour of running gives a repeated check the chance to warn again, which the last
    // expectation would notice.
    w.run_for(1h);
    const std::string text = log.text();
    const std::string line = "fascia notturna non valida (24:00 - 07:00): nessun sonno notturno";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and the last occurrence share a position only if the line appears once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "warned more than once";
}

}  // namespace
}  // namespace norvik::test
