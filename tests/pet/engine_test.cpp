// The pet engine on the fake desktop, on virtual time.
#include <gtest/gtest.h>

#include "pet/brain/brain.h"
#include "pet/fake_world.h"
#include "pet/inbox.h"
#include "pet/places/beside.h"
#include "pet/state_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;
using pet::EngineMsg;
using pet::PetAnim;
using pet::PetInputKind;

// The gestures posted in these tests carry no data, so the default leaves it empty; the optional
// is moved into the message.
EngineMsg gesture(PetInputKind k, std::optional<std::string> data = std::nullopt) {
    return EngineMsg::gesture(k, std::move(data));
}

double mood_of(World& w) { return w.state.copy().mood; }

// The first w.engine() call builds and prepares the engine, which sets its first step 3 s ahead.
// The reference stays good across runs because World keeps that one engine. A run to 2.9 s ends
// before the step and leaves its time as it was; by 3.1 s the step has run and set a new one.
TEST(PetEngine, HoldsStillForThreeSecondsThenDecides) {
    World w;
    auto& e = w.engine();
    const Instant first = e.next_step_at;
    EXPECT_EQ(first, w.at(3s));
    w.run_until(w.at(2900ms));
    EXPECT_EQ(e.next_step_at, first);
    w.run_until(w.at(3100ms));
    EXPECT_NE(e.next_step_at, first);
}

// Saves come round every 300 s, so the runs stop a second before or after the passes at 300, 600
// and 900 s.
TEST(PetEngine, PeriodicSaveWritesFirstThenOnlyOnVisibleChanges) {
    TempDir dir("norvik-pet-engine");
    const auto file = dir / "state.json";
    World w;
    w.state.with([&](pet::PetState& s) {
        s.state_path = file;
        s.dnd = true;  // the wisp sits in its corner: the vitals stay put
        s.energy = 100;
    });
    w.run_until(w.at(299s));
    EXPECT_FALSE(std::filesystem::exists(file));
    w.run_until(w.at(301s));
    ASSERT_TRUE(std::filesystem::exists(file));
    // With the file gone, its presence becomes the sign of a new save: at 601 s a file could only
    // come from the pass at 600 s.
    std::filesystem::remove(file);
    w.run_until(w.at(601s));
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing moved by 1.0 or more";
    // Do not disturb is the difference from the last saved state here, and the pass at 900 s has
    // to write because of it.
    w.state.with([](pet::PetState& s) { s.dnd = false; });
    w.run_until(w.at(901s));
    EXPECT_TRUE(std::filesystem::exists(file)) << "Do not disturb changed";
}

// The clock starts at 23:30 and the click comes at 1 s, so sleep is barred until 601 s. At 600 s
// the wisp must still be up, although it is night; the run to 640 s leaves time for a step to come
// round and choose sleep.
TEST(PetEngine, NightSleepWaitsTenMinutesAfterATouch) {
    LogCapture log({"norvik_lib::pet_state::engine"});
    World w;
    // Set before the first run, since that run builds the engine and begins to read the clock.
    w.clock.minutes_at_start = 23 * 60 + 30;
    w.inbox.post_at(w.at(1s), gesture(PetInputKind::click));
    w.run_until(w.at(600s));
    EXPECT_NE(w.engine().mode, pet::Mode::asleep);
    EXPECT_FALSE(log.contains("si addormenta"));
    w.run_until(w.at(640s));
    EXPECT_EQ(w.engine().mode, pet::Mode::asleep);
    EXPECT_EQ(w.state.copy().anim, PetAnim::sleep);
    EXPECT_TRUE(log.contains("zirla: si addormenta (notte true)")) << log.text();

    // A click wakes it: mood + 1 and a stretch.
    const double before = mood_of(w);
    w.inbox.post_at(w.at(700s), gesture(PetInputKind::click));
    // Stopping 10 ms after the click catches the stretch before another animation replaces it, and
    // keeps the drift of the mood inside the 0.05 tolerance.
    w.run_until(w.at(700s) + 10ms);
    EXPECT_TRUE(log.contains("zirla: svegliata da Click"));
    EXPECT_EQ(w.state.copy().anim, PetAnim::stretch);
    EXPECT_NEAR(mood_of(w), before + 1, 0.05);
}

// The clock starts at noon, so this sleep comes from 300 s without user input and not from the
// night. Once the idle time drops to 0, the loop has one second to notice it and start the
// stretch.
TEST(PetEngine, IdleUserPutsTheWispToSleepAndInputWakesIt) {
    LogCapture log({"norvik_lib::pet_state::engine"});
    World w;
    w.desktop.idle = 300;
    w.run_until(w.at(30s));
    EXPECT_EQ(w.engine().mode, pet::Mode::asleep) << log.text();
    w.desktop.idle = 0;
    w.run_until(w.at(31s));
    EXPECT_TRUE(log.contains("zirla: si sveglia"));
    EXPECT_EQ(w.state.copy().anim, PetAnim::stretch);
}

// The full-screen state is polled every 2 s, so each check comes 2.1 s after a change. The state
// flag records why the window is hidden, which lets the engine show it again when the program has
// gone.
TEST(PetEngine, FullScreenProgramsHideTheWispAndItsBubble) {
    World w;
    w.clock.at(w.at(10s), [&] { w.desktop.fullscreen = true; });
    w.clock.at(w.at(20s), [&] { w.desktop.fullscreen = false; });
    w.run_until(w.at(12100ms));
    EXPECT_FALSE(w.windows.windows["wisp"].visible);
    EXPECT_TRUE(w.state.copy().hidden_for_fullscreen);
    // Must hold before the next line indexes the list. One entry also means that the hide was
    // asked for once, not again at a later look.
    ASSERT_EQ(w.voice.hidden_tokens.size(), 1u);
    EXPECT_EQ(w.voice.hidden_tokens[0], w.state.copy().bubble_token);
    w.run_until(w.at(22100ms));
    EXPECT_TRUE(w.windows.windows["wisp"].visible);
    EXPECT_FALSE(w.state.copy().hidden_for_fullscreen);
    EXPECT_EQ(w.windows.payloads("wisp://visible").back(), (nlohmann::json{{"visible", true}}));
}

// FakeWindows counts each visibility question. Sixty seconds of rest must ask none, and the 3 s
// after the program appears, longer than the 2 s period of the watch, must ask at least one.
TEST(PetEngine, TheFullScreenWatchWakesTheWindowLoopOnlyWhileAFullScreenProgramIsThere) {
    World w;
    w.state.with([](pet::PetState& s) { s.dnd = true; });  // rests in its corner
    w.run_until(w.at(60s));
    EXPECT_EQ(w.windows.visible_asked, 0u);
    w.desktop.fullscreen = true;
    w.run_until(w.at(63s));
    EXPECT_GT(w.windows.visible_asked, 0u);
    EXPECT_TRUE(w.state.copy().hidden_for_fullscreen);
}

// With each timed wait ending 30 ms late, watches that kept separate deadlines would drift apart
// and add wake-ups of their own. Sixty seconds of one-second looks, plus one spare, give the limit
// of 61.
TEST(PetEngine, TheWatchesOfARestingPetShareTheirWakeUpsOnALateMachine) {
    World w;
    w.state.with([](pet::PetState& s) { s.dnd = true; });  // rests in its corner
    w.run_until(w.at(60s));
    w.inbox.wake_latency = 30ms;
    const std::size_t before = w.inbox.timeouts;
    w.run_until(w.at(120s));
    // The cursor is looked at every second; the other watches come along.
    EXPECT_LE(w.inbox.timeouts - before, 61u);
}

TEST(PetEngine, EachWakeUpOfARestingPetAsksForTheUsersIdleTimeAtMostOnce) {
    World w;
    w.state.with([](pet::PetState& s) { s.dnd = true; });  // rests in its corner
    // Both rounds use the same World, so their times must go on rising: idle 0 measures from 60 s
    // to 120 s, and idle 300 from 360 s to 420 s. The stretch between them lets the pet settle
    // into its new state before counting starts.
    for (const std::uint64_t idle : {0, 300}) {  // the cursor watched, or not
        w.desktop.idle = idle;
        w.run_until(w.at(60s + std::chrono::seconds(idle)));
        const std::size_t asked = w.desktop.idle_asked, wakes = w.inbox.timeouts;
        w.run_until(w.at(120s + std::chrono::seconds(idle)));
        // Without this the upper limit below would also hold for an engine that had stopped
        // asking.
        EXPECT_GT(w.desktop.idle_asked, asked) << idle;
        // One more for the first pass of the loop, which starts the span.
        EXPECT_LE(w.desktop.idle_asked - asked, w.inbox.timeouts - wakes + 1) << idle;
    }
}

// A walk across the screen takes twenty seconds: the watches keep their
// periods meanwhile, and what one of them changes ends the walk.
TEST(PetEngine, TheWatchesKeepTheirPeriodsWhileTheWispWalks) {
    // Each row changes the desktop at 6 s and is checked one watch period plus 100 ms later, at
    // 8.1 s or 11.1 s, long before a twenty-second walk would end. A work area 820 high puts the
    // top of the 150-high pet at 820 - 150 = 670. In the last row the pet starts at x = 1600 or
    // beyond, so a right edge within 1600 means it was brought back to the first monitor.
    const struct {
        const char* what;
        bool second_monitor;                  // the walk is on a second monitor, right of the first
        std::function<void(World&)> happens;  // 6 s after the start, the walk under way
        std::chrono::milliseconds within;     // the watch's period
        std::function<bool(World&)> seen;
    } cases[] = {
        {"a full-screen program hides it", false, [](World& w) { w.desktop.fullscreen = true; }, 2000ms,
         [](World& w) { return !w.windows.windows["wisp"].visible && w.state.copy().hidden_for_fullscreen; }},
        {"a taller panel sets it on the new floor", false,
         [](World& w) { w.desktop.monitor_list[0].work.height = 820; }, 5000ms,
         [](World& w) { return w.pet().y == 670; }},
        {"the monitor it walks on goes away", true, [](World& w) { w.desktop.monitor_list.pop_back(); }, 5000ms,
         [](World& w) { return std::int64_t{w.pet().x} + w.pet().width <= 1600; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // At the left end of its monitor: Do not disturb sends it to the right end.
        if (c.second_monitor) w.desktop.monitor_list.push_back({{1600, 0, 1600, 900}, {1600, 0, 1600, 860}, 1.0});
        // Starting at the far left makes the walk long: on the first monitor the corner is at
        // 1480, so it has 1480 pixels to go.
        w.windows.windows["wisp"].rect.x = c.second_monitor ? 1600 : 0;
        w.state.with([](pet::PetState& s) { s.dnd = true; });
        // One run of the loop: the end of a run ends the move under way.
        std::optional<PetAnim> then;
        // The animation is read before the change is made, since the change may end the walk. The
        // captured locals outlive the action because the run ends within this iteration.
        w.clock.at(w.at(6s), [&] {
            then = w.state.copy().anim;
            c.happens(w);
        });
        w.run_until(w.at(6s) + c.within + 100ms);
        // An action that did not run leaves the optional empty, which fails here too.
        ASSERT_EQ(then, PetAnim::walk) << "the walk was under way";
        EXPECT_TRUE(c.seen(w)) << "pet at " << w.pet().x << "," << w.pet().y;
    }
}

// The pet's menu opens at the pointer over the pet: the pet stands still
// while it is open, whether it rested or walked, and then goes on.
TEST(PetEngine, TheWispStandsStillWhileItsMenuIsOpen) {
    // The first step is due at 3 s, so a menu at 1 s finds the pet at rest and one at 6 s finds it
    // walking.
    for (const auto opened : {1s, 6s}) {  // before its walk to the corner begins, and during it
        SCOPED_TRACE(opened.count());
        World w;
        w.windows.windows["wisp"].rect.x = 0;
        w.state.with([](pet::PetState& s) { s.dnd = true; });  // a long walk to its corner, from 3 s on
        const auto menu = [&w](bool open) {
            // menus_open is a count and not a flag, so each opening needs its own closing. The
            // refresh posted after it gives the loop a message to act on, where a change of the
            // state alone would send none.
            w.state.with([open](pet::PetState& s) { open ? ++s.menus_open : --s.menus_open; });
            w.inbox.post_now(EngineMsg::refresh());
        };
        // One run of the loop, what it does seen along the way.
        Rect stood, at_close;
        // Starts as the value the test rejects, so the check fails if the action at 40 s does not
        // run.
        PetAnim anim_under_menu = PetAnim::walk;
        std::int32_t after_close = 0;
        w.clock.at(w.at(opened), [&] { menu(true); });
        // The 50 ms give a walking pet time to stop; this position is then compared with the one
        // at 40 s.
        w.clock.at(w.at(opened) + 50ms, [&] { stood = w.pet(); });
        w.clock.at(w.at(40s), [&] {
            at_close = w.pet();
            anim_under_menu = w.state.copy().anim;
            menu(false);
        });
        w.clock.at(w.at(42s), [&] { after_close = w.pet().x; });
        // The 40 s left after the menu closes are enough for the whole walk, which takes about
        // twenty. It ends at 1600 - 120 = 1480.
        w.run_until(w.at(80s));
        EXPECT_EQ(at_close, stood) << "it stood under its menu";
        EXPECT_NE(anim_under_menu, PetAnim::walk);
        EXPECT_GT(after_close, stood.x) << "on to its corner";
        EXPECT_EQ(w.pet().x, 1480);
    }
}

// Both the window and the state are set to hidden, since World starts with both visible. The empty
// event list is the stronger check: it rules out a brief show that was followed by another hide.
TEST(PetEngine, APetHiddenByTheUserStaysHiddenAfterFullScreen) {
    World w;
    w.windows.windows["wisp"].visible = false;
    w.state.with([](pet::PetState& s) { s.visible = false; });
    w.clock.at(w.at(5s), [&] { w.desktop.fullscreen = true; });
    w.clock.at(w.at(10s), [&] { w.desktop.fullscreen = false; });
    w.run_until(w.at(20s));
    EXPECT_FALSE(w.windows.windows["wisp"].visible);
    EXPECT_TRUE(w.windows.payloads("wisp://visible").empty());
}

// The floor is the bottom of the work area less the pet's height: 860 - 150 = 710. At 858 it would
// be 708, a change small enough to ignore, and the 10 s run covers two periods of the 5 s watch.
// At 820 it is 670, which the pet must follow.
TEST(PetEngine, FloorFollowsThePanelButNotATwoPixelChange) {
    World w;
    w.state.with([](pet::PetState& s) { s.dnd = true; });  // sits in its corner
    w.run_until(w.at(60s));
    ASSERT_EQ(w.pet().y, 710);
    w.desktop.monitor_list[0].work.height = 858;
    w.run_until(w.at(70s));
    EXPECT_EQ(w.pet().y, 710);
    w.desktop.monitor_list[0].work.height = 820;
    w.run_until(w.at(76s));
    EXPECT_EQ(w.pet().y, 670);
}

TEST(PetEngine, AVanishedMonitorSendsTheWispHome) {
    LogCapture log({"norvik_lib::pet_state::engine::moves"});
    World w;
    w.desktop.monitor_list.push_back({{1600, 0, 1280, 1024}, {1600, 0, 1280, 1024}, 1.0});
    // On the floor of the second monitor: 1024 - 150 = 874.
    w.windows.windows["wisp"].rect = {2000, 874, 120, 150};
    w.state.with([](pet::PetState& s) { s.reading = true; });  // no walk meanwhile
    // The watch over the monitors has a 5 s period, so it has looked again by 6 s.
    w.clock.at(w.at(1s), [&] { w.desktop.monitor_list.pop_back(); });
    w.run_until(w.at(6s));
    EXPECT_TRUE(log.contains("zirla fuori da ogni monitor")) << log.text();
    EXPECT_EQ(w.pet(), (Rect{1140, 710, 120, 150}));
    EXPECT_EQ(w.state.copy().place, pet::Place::ground());
}

// From x = 1100 the wisp walks 380 pixels to the right end, 1600 - 120 = 1480, and sits there. The
// mode is holding, so it stays put instead of choosing a new activity.
TEST(PetEngine, DoNotDisturbSendsTheWispToItsCorner) {
    World w;
    w.state.with([](pet::PetState& s) { s.dnd = true; });
    w.run_until(w.at(40s));
    EXPECT_EQ(w.pet(), (Rect{1480, 710, 120, 150}));
    EXPECT_EQ(w.state.copy().anim, PetAnim::sit);
    EXPECT_EQ(w.engine().mode, pet::Mode::holding);
}

// Drags the pet window from (x0, y0) by (dx, dy) every 10 ms between the
// given times, with the button held, and lets go at `release`.
void drag(World& w, std::chrono::milliseconds from, std::chrono::milliseconds release, int dx, int dy) {
    // The press and this message share one time. The inbox advances the clock, and so runs the
    // actions due, before it hands the message over: the button is already down when the engine
    // handles the drag.
    w.inbox.post_at(w.at(from), gesture(PetInputKind::drag_start));
    w.clock.at(w.at(from), [&w] { w.desktop.button = true; });
    for (auto t = from + 10ms; t <= release; t += 10ms) {
        // dx and dy are captured by value because these actions run after this function has
        // returned; w must outlive them.
        w.clock.at(w.at(t), [&w, dx, dy] {
            w.windows.windows["wisp"].rect.x += dx;
            w.windows.windows["wisp"].rect.y += dy;
        });
    }
    // Added last on purpose: actions with equal times run in the order they were added, so the
    // final move at `release` comes before the button goes up.
    w.clock.at(w.at(release), [&w] { w.desktop.button = false; });
}

TEST(PetEngine, AThrowLandsOnTheFloorAndTheWispSulks) {
    LogCapture log({"norvik_lib::pet_state::engine"});
    World w;
    w.windows.windows["wisp"].rect = {300, 200, 120, 150};
    // A high start leaves room to see the loss: below 61 means that the throw and landing cost
    // more than 19 points.
    w.state.with([](pet::PetState& s) { s.mood = 80; });
    drag(w, 1000ms, 1500ms, 30, -5);  // 3000 px/s
    w.run_until(w.at(4s));
    EXPECT_TRUE(log.contains("(lancio)") || log.contains("zirla: lanciata")) << log.text();
    EXPECT_TRUE(log.contains("caduta: ")) << log.text();
    EXPECT_EQ(w.pet().y, 710);
    EXPECT_FALSE(w.state.copy().dragging || w.state.copy().airborne);
    EXPECT_LT(mood_of(w), 61.0);
    w.run_until(w.at(8s));
    ASSERT_FALSE(w.voice.lines.empty()) << "the hard landing sulks";
    EXPECT_EQ(w.state.copy().anim, PetAnim::sulk);
}

// One pixel above the floor, with a single step of (0, 0), gives no speed and almost no height.
// The pet settles at 710 and its mood stays within a point of 80, where the throw in the test
// above costs more than 19.
TEST(PetEngine, AStillReleaseNearTheFloorJustSetsTheWispDown) {
    World w;
    w.windows.windows["wisp"].rect = {700, 709, 120, 150};
    w.state.with([](pet::PetState& s) { s.mood = 80; });
    drag(w, 1000ms, 1010ms, 0, 0);
    w.run_until(w.at(3s));
    EXPECT_EQ(w.pet(), (Rect{700, 710, 120, 150}));
    EXPECT_NEAR(mood_of(w), 80, 1.0) << "no throw";
}

TEST(PetEngine, DroppedAtTheEdgeItHidesThere) {
    World w;
    // Let go slowly with its left edge a little inside the screen.
    w.windows.windows["wisp"].rect = {45, 300, 120, 150};
    // Twenty steps of -2 take x from 45 to 5 at 200 px/s, slow enough to count as a drop at the
    // edge and not as a throw.
    drag(w, 1000ms, 1200ms, -2, 0);
    w.run_until(w.at(12s));
    EXPECT_EQ(w.state.copy().place, pet::Place::edge_hidden(pet::Side::left));
}

// The language is fixed because the sulking line is compared with Italian text. The pick among the
// lines is random, so any of the four will do. Mood starts at 10 and ends at the bottom of its
// range.
TEST(PetEngine, TeasingSulksAndStrokingPleases) {
    LanguageOverride italian(Language::it);
    World w;
    w.state.with([](pet::PetState& s) { s.mood = 10; });
    w.inbox.post_at(w.at(1s), gesture(PetInputKind::tease));
    w.run_until(w.at(2s));
    EXPECT_NEAR(mood_of(w), 0.0, 0.1);
    EXPECT_EQ(w.state.copy().anim, PetAnim::sulk);
    ASSERT_EQ(w.voice.lines.size(), 1u);
    const std::vector<std::string> lines{"Ehi. Basta così.", "Mh. Non sono un pulsante.",
                                         "Va bene, ho capito. Ora lasciami stare un attimo.", "Così non si fa."};
    EXPECT_NE(std::find(lines.begin(), lines.end(), w.voice.lines[0]), lines.end()) << w.voice.lines[0];

    // The gain does not grow evenly with time: 4 s give 8 points, but 30 s give 22 and not the 60
    // that the same rate would. A new World starts at mood 60, so the expected moods are 68 and
    // 82.
    const struct {
        std::chrono::seconds stroke;
        double gain;
    } cases[] = {{4s, 8.0}, {30s, 22.0}};
    for (const auto& c : cases) {
        World p;
        p.inbox.post_at(p.at(1s), gesture(PetInputKind::petting_start));
        p.inbox.post_at(p.at(1s) + c.stroke, gesture(PetInputKind::petting_end));
        p.run_until(p.at(1s) + c.stroke + 10ms);
        EXPECT_NEAR(mood_of(p), 60 + c.gain, 0.05) << c.stroke.count();
        // One sound for the whole stroke, however long it lasts.
        EXPECT_EQ(p.voice.sounds, std::vector<pet::PetSound>{pet::PetSound::petted});
        EXPECT_EQ(p.state.copy().anim, PetAnim::sit);
    }
}

// The comparison is exact, without a tolerance: while the chat window is visible neither the click
// nor the passing time may move the mood.
TEST(PetEngine, AClickWhileTheChatIsOpenChangesNothing) {
    World w;
    w.windows.windows["chat"] = {{0, 0, 360, 56}, true};
    w.inbox.post_at(w.at(1s), gesture(PetInputKind::click));
    w.run_until(w.at(2s));
    EXPECT_EQ(mood_of(w), 60.0);
    EXPECT_EQ(w.engine().mode, pet::Mode::paused);
}

// play_once sets the time at which the trick ends by itself. A report from the page brings that
// forward to now if it names the trick being played; a report for another one must leave the due
// time alone, or it would cut the current trick short. The functions are called directly, so the
// clock stands still throughout.
TEST(PetEngine, TheEndOfATrickComesFromThePageOnlyForThatTrick) {
    const struct {
        PetAnim trick;
        const char* done;
        bool ends;
    } cases[] = {{PetAnim::jump, "jump", true}, {PetAnim::flip, "jump", false}, {PetAnim::jump, "hop", false}};
    for (const auto& c : cases) {
        World w;
        auto& e = w.engine();
        pet::play_once(e, c.trick);
        const Instant due = e.next_step_at;
        pet::handle_input(e, PetInputKind::anim_done, std::string(c.done));
        EXPECT_EQ(e.next_step_at == w.clock.now(), c.ends) << c.done;
        if (!c.ends) {
            EXPECT_EQ(e.next_step_at, due);
        }
    }
}

// The run ends at 1.01 s, before the first step at 3 s, so a walk cannot add to the count of
// moves.
TEST(PetEngine, ComeOutOnTheFloorDoesNothing) {
    World w;
    w.inbox.post_at(w.at(1s), EngineMsg::come_out());
    w.run_until(w.at(1s) + 10ms);
    EXPECT_EQ(w.windows.moves, 0u);
}

// No monitors and an unknown idle time, for a virtual hour: without a floor to measure, the pet
// must keep the position World gave it.
TEST(PetEngine, WithoutAnyDesktopTheWispStaysAndNothingBreaks) {
    World w;
    w.desktop.monitor_list.clear();
    w.desktop.idle.reset();
    w.run_until(w.at(1h));
    EXPECT_EQ(w.pet(), (Rect{1100, 710, 120, 150}));
}

// A send before a sender is stored is dropped without a warning, as the engine has yet to start.
// The first store wins and a second one is refused, even with the same sender.
TEST(PetEngine, SendingBeforeTheStartIsSilentAfterTheEndWarns) {
    LogCapture log({"norvik_lib::pet_state::engine"});
    pet::EngineLink link;
    link.send(EngineMsg::refresh());
    EXPECT_EQ(log.text(), "");
    auto channel = pet::make_channel();
    ASSERT_TRUE(link.store(channel.sender));
    EXPECT_FALSE(link.store(channel.sender));
    link.send(EngineMsg::refresh());
    EXPECT_EQ(log.text(), "");
    // Destroying the inbox stands for the end of the engine. The log was empty until here, so the
    // warning belongs to the send that follows.
    channel.inbox.reset();
    link.send(EngineMsg::refresh());
    EXPECT_TRUE(log.contains("motore della zirla fermo: messaggio perso"));
}

// Climbing and hiding, on a desktop with one window in front.
class PetPlaces : public ::testing::Test {
protected:
    // Needs more than 32 bits: cut down to 32 it would be 77 and no longer name this window.
    static constexpr platform::WindowId kWindow = (std::uint64_t{55} << 32) | 77;
    // The random source has to be replaced before the first engine() call, which hands it to the
    // engine. The window spans x 600 to 1300 and y 400 to 860, so it stands on the floor with free
    // space on both sides.
    void SetUp() override {
        w.random = std::make_unique<LowRandom>();
        w.desktop.add_window(kWindow, {600, 400, 700, 460});
        w.desktop.front = kWindow;
    }
    World w;
};

// place_choice makes the whole climb within the call, moving the virtual clock itself. The pet
// stands on the top edge at 400 - 150 = 250. The ends of the perch are positions of the pet's left
// edge, hence 1300 - 120 on the right, and the low draws put it at the left end.
TEST_F(PetPlaces, ClimbsOntoTheWindowInFront) {
    auto& e = w.engine();
    LogCapture log({"norvik_lib::pet_state::engine::moves"});
    ASSERT_TRUE(pet::place_choice(e));
    EXPECT_EQ(w.state.copy().place, pet::Place::on_window(kWindow)) << log.text();
    EXPECT_EQ(w.pet(), (Rect{600, 250, 120, 150}));
    ASSERT_TRUE(e.perch);
    EXPECT_EQ(e.perch->left_end, 600);
    EXPECT_EQ(e.perch->right_end, 1300 - 120);
    EXPECT_LE(w.state.copy().energy, 70 - 3) << "the climb costs energy";
}

// The room on top is twice the pet's own width (120 at this size), also while
// its window is wider than the pet, as it is during a walk; the wisp then
// stays on its perch.
TEST(PetPlacesRoom, TwiceThePetsOwnWidthWhateverItsWindowsWidth) {
    constexpr platform::WindowId kWindow = (std::uint64_t{55} << 32) | 77;
    struct Case {
        std::int32_t pet_window_width;
        std::int32_t front_width;
        bool climbs;
    };
    // Twice 120 is 240, so 239 is refused and 240 is enough. The third case tells the two widths
    // apart: 602 is less than twice the window's 348, yet the pet must still climb.
    for (const Case c : {Case{120, 239, false}, Case{120, 240, true}, Case{348, 602, true}, Case{348, 239, false}}) {
        World w;
        w.random = std::make_unique<LowRandom>();
        w.config.hide_edges = false;
        w.windows.windows["wisp"].rect.width = c.pet_window_width;
        w.desktop.add_window(kWindow, {600, 400, c.front_width, 460});
        w.desktop.front = kWindow;
        auto& e = w.engine();
        pet::place_choice(e);
        const std::string what = std::to_string(c.pet_window_width) + " on " + std::to_string(c.front_width);
        EXPECT_EQ(w.state.copy().place == pet::Place::on_window(kWindow), c.climbs) << what;
        if (!c.climbs) continue;
        w.desktop.windows[kWindow].rect.x += 1;  // a nudge makes the perch check measure the room again
        w.clock.advance(300ms);
        pet::perch_check(e);
        EXPECT_EQ(w.state.copy().place, pet::Place::on_window(kWindow)) << what;
    }
}

// The drift is measured from where the window stood at the climb, not from the last check. The
// second nudge is 1 pixel, but it makes 3 in all, and that drops the wisp. The fall is over when
// perch_check returns.
TEST_F(PetPlaces, AWindowThatMovesTwoPixelsKeepsTheWispThreeDoNot) {
    auto& e = w.engine();
    ASSERT_TRUE(pet::place_choice(e));
    ASSERT_EQ(w.state.copy().place, pet::Place::on_window(kWindow));
    w.desktop.windows[kWindow].rect.x += 2;
    w.clock.advance(300ms);
    pet::perch_check(e);
    EXPECT_EQ(w.state.copy().place, pet::Place::on_window(kWindow));
    w.desktop.windows[kWindow].rect.x += 1;
    pet::perch_check(e);
    EXPECT_EQ(w.state.copy().place, pet::Place::ground());
    EXPECT_EQ(w.pet().y, 710) << "it fell to the floor";
}

TEST_F(PetPlaces, AWindowClosedDuringTheApproachIsGivenUp) {
    LogCapture log({"norvik_lib::pet_state::engine::moves"});
    auto& e = w.engine();
    // This action fires inside place_choice, as the approach advances the clock. The call still
    // returns true: a place was chosen, even though it was then given up.
    w.clock.at(w.clock.now() + 500ms, [&] { w.desktop.windows.clear(); });
    ASSERT_TRUE(pet::place_choice(e));
    EXPECT_TRUE(log.contains("zirla: rinuncia al posto (la finestra si è mossa)")) << log.text();
    EXPECT_EQ(w.state.copy().place, pet::Place::ground());
}

TEST_F(PetPlaces, MaximisedWindowsAreNeverUsed) {
    w.desktop.windows[kWindow].maximized = true;
    // With edges off as well, a maximised window leaves no place to choose, so the result must be
    // false.
    w.config.hide_edges = false;
    EXPECT_FALSE(pet::place_choice(w.engine()));
}

TEST_F(PetPlaces, HidesAtTheEdgeAwayFromANeighbouringMonitor) {
    w.desktop.monitor_list.push_back({{1600, 0, 1280, 1024}, {1600, 0, 1280, 1024}, 1.0});
    auto& e = w.engine();
    // The right edge adjoins the second monitor, so hiding there would put the pet on that screen.
    // Without a side given, the engine has to find the left one itself.
    EXPECT_TRUE(pet::hide_at_edge(e, pet::Side::right).is(pet::MoveOutcome::Kind::refused));
    EXPECT_FALSE(pet::hide_at_edge(e, std::nullopt).is(pet::MoveOutcome::Kind::refused));
    EXPECT_EQ(w.state.copy().place, pet::Place::edge_hidden(pet::Side::left));
    // At scale 0.75, 58 skin pixels are 43.5 on screen, rounded to 44; the other 76 of the
    // window's 120 lie beyond the edge.
    EXPECT_EQ(w.pet().x, -120 + 44) << "58 skin pixels show";
    // When its stay is over it comes out, unclipped, on the floor.
    w.run_until(e.stay_until + 5s);
    EXPECT_EQ(w.state.copy().place, pet::Place::ground());
    EXPECT_GE(w.pet().x, 0);
}

TEST_F(PetPlaces, EdgesAreRefusedWhenMonitorsContinueBothWays) {
    w.desktop.monitor_list.push_back({{1600, 0, 1280, 1024}, {1600, 0, 1280, 1024}, 1.0});
    w.desktop.monitor_list.push_back({{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}, 1.0});
    EXPECT_TRUE(pet::hide_at_edge(w.engine(), std::nullopt).is(pet::MoveOutcome::Kind::refused));
    // Back to one monitor, where both edges are free, so this refusal can come only from the
    // setting.
    w.config.hide_edges = false;
    w.desktop.monitor_list.resize(1);
    EXPECT_TRUE(pet::hide_at_edge(w.engine(), std::nullopt).is(pet::MoveOutcome::Kind::refused));
}

// A source whose first draw is `first`, then zeros.
class FirstThenLow final : public pet::RandomSource {
public:
    // Scales a fraction to the full 64-bit range, so 0.1 becomes a word a tenth of the way up.
    // `first` must be at least 0 and below 1, as 1.0 would not fit in the word.
    explicit FirstThenLow(double first) : first_(static_cast<std::uint64_t>(first * 0x1.0p64)) {}
    // Returns the stored word and leaves zero behind, so later draws match those of LowRandom.
    std::uint64_t word() override { return std::exchange(first_, 0); }

private:
    std::uint64_t first_;
};

TEST_F(PetPlaces, HidesBehindTheWindowAndPeeks) {
    w.random = std::make_unique<FirstThenLow>(0.1);  // past the edge's share, within the window's
    // Rules out standing on top, which leaves the space behind the window as the use for it.
    w.config.climb_windows = false;
    auto& e = w.engine();
    ASSERT_TRUE(pet::place_choice(e));
    // More room on the left: it hides at the window's left edge (600),
    // with 44 skin pixels showing.
    ASSERT_EQ(w.state.copy().place, pet::Place::behind_window(kWindow, pet::Side::left));
    // 44 skin pixels at scale 0.75 are 33 on screen, so the pet starts at 600 - 33 = 567. Its
    // window is narrowed to that strip, and the clip on the right stands for the part cut off.
    EXPECT_EQ(w.pet().x, 567);
    EXPECT_EQ(w.pet().width, 33);
    EXPECT_GT(w.state.copy().clip.right, 0.0);
    // Another window in front sends it out.
    w.desktop.front.reset();
    w.run_until(w.clock.now() + 3s);
    EXPECT_EQ(w.state.copy().place, pet::Place::ground());
    EXPECT_EQ(w.state.copy().clip, (pet::PetClip{0, 0}));
}

// A question opened beside a pet in a place it then leaves, because a
// question keeps it busy: the question goes along beside it, and the pet
// never stands on the question's text or buttons.
TEST(PetQuestion, ThePetLeavingItsPlaceWalksBesideItsQuestion) {
    constexpr platform::WindowId kWindow = (std::uint64_t{55} << 32) | 77;
    // Each `go` takes the pet to its place by a direct call whose result is not checked; the tag
    // asserted afterwards shows that it got there.
    const struct {
        const char* place;
        std::function<void(pet::Engine&)> go;
        pet::Place::Tag tag;
    } cases[] = {
        {"hidden at the right edge", [](pet::Engine& e) { pet::hide_at_edge(e, pet::Side::right); },
         pet::Place::Tag::edge_hidden},
        {"hidden at the left edge", [](pet::Engine& e) { pet::hide_at_edge(e, pet::Side::left); },
         pet::Place::Tag::edge_hidden},
        {"on a window", [](pet::Engine& e) { pet::place_choice(e); }, pet::Place::Tag::on_window},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        World w;
        w.random = std::make_unique<LowRandom>();
        w.desktop.add_window(kWindow, {600, 400, 700, 460});
        w.desktop.front = kWindow;
        auto& e = w.engine();
        c.go(e);
        ASSERT_EQ(w.state.copy().place.tag, c.tag);
        // Opened where the companions open it, by the same rule.
        const auto pet = pet::pet_window_rect(w.app);
        ASSERT_TRUE(pet);
        const pet::Point at = pet::question_beside_pet(pet->rect(), {0, 0, 1600, 860}, {320, 132}, 8);
        w.windows.windows["ask"] = {{at.x, at.y, 320, 132}, true};
        // The refresh makes the loop look at the windows again now that a visible question is
        // among them.
        w.inbox.post_now(EngineMsg::refresh());
        w.run_for(6s);
        ASSERT_EQ(w.state.copy().place, pet::Place::ground()) << "busy with the question, it left its place";
        const Rect p = w.pet(), q = w.windows.windows["ask"].rect;
        // Two rectangles are apart if one ends before the other begins on either axis; touching
        // edges count as apart. The sums are made in 64 bits so that they cannot overflow.
        const bool apart = std::int64_t{p.x} + p.width <= q.x || std::int64_t{q.x} + q.width <= p.x ||
                           std::int64_t{p.y} + p.height <= q.y || std::int64_t{q.y} + q.height <= p.y;
        EXPECT_TRUE(apart) << "pet at " << p.x << "," << p.y << ", question at " << q.x << "," << q.y;
        EXPECT_EQ(std::int64_t{q.y} + q.height, std::int64_t{p.y} + p.height) << "bottoms level";
    }
}

}  // namespace
}  // namespace norvik::test
