// The pet's voice on a virtual clock: bubble lifetimes and tokens, postponed
// texts while the pet hides, the hold and the fade, reaction sounds and
// their rules, the bubble's placement, and the small pet operations.
#include <cmath>

#include <gtest/gtest.h>

#include "fake_world.h"
#include "pet/operations.h"
#include "pet/places/beside.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;
using pet::BubbleMood;
using pet::PetAnim;
using pet::PetSound;

// Delayed effects on the virtual clock.
class VirtualTasks final : public pet::PetTasks {
public:
    explicit VirtualTasks(VirtualClock& clock) : clock_(clock) {}
    void after(pet::Duration wait, std::function<void()> fn) override { clock_.at(clock_.now() + wait, std::move(fn)); }

private:
    VirtualClock& clock_;
};

// Records what reaches the engine.
class RecordingSender final : public pet::EngineSender {
public:
    std::vector<pet::EngineMsg> got;
    bool post(pet::EngineMsg m) override {
        got.push_back(std::move(m));
        return true;
    }
};

struct VoiceTest : ::testing::Test {
    World w;
    std::shared_ptr<RecordingSender> engine = std::make_shared<RecordingSender>();
    SoundConfig sound{true, 0.5f};

    VoiceTest() {
        w.app.tasks = std::make_shared<VirtualTasks>(w.clock);
        w.app.sound_settings = [this] { return std::optional<SoundConfig>(sound); };
        w.app.link.store(engine);
    }
    bool bubble_visible() { return w.windows.windows.at("bubble").visible; }
    std::vector<nlohmann::json> said() { return w.windows.payloads("wisp://say"); }
    std::size_t sounds() { return w.windows.payloads("wisp://sound").size(); }
    void advance(std::chrono::milliseconds d) { w.clock.advance(d); }
    std::size_t sent(pet::EngineMsg::Kind k) {
        return std::count_if(engine->got.begin(), engine->got.end(), [k](const auto& m) { return m.kind == k; });
    }
};

TEST_F(VoiceTest, ATimedBubbleHidesAfterItsLifetimeUnlessANewerOneCame) {
    pet::pet_say(w.app, "uno", BubbleMood::info, 3000);
    EXPECT_TRUE(bubble_visible());
    advance(1000ms);
    pet::pet_say(w.app, "due", BubbleMood::success, 3000);
    advance(2219ms);  // 3219 ms after the first: its hide lapsed, the second is still up
    advance(1ms);
    EXPECT_TRUE(bubble_visible());
    advance(999ms);  // 3219 after the second
    EXPECT_TRUE(bubble_visible());
    advance(1ms);
    EXPECT_FALSE(bubble_visible());
    ASSERT_EQ(said().size(), 2u);
    EXPECT_EQ(said()[1], (nlohmann::json{{"text", "due"}, {"mood", "success"}, {"ttl_ms", 3000}, {"progress", nullptr}}));
}

// On a busy machine the bubble's page may load seconds after the first text
// (the demo's greeting): the text waits for it and then has its whole time on
// screen; a newer text while it waits takes its place.
TEST_F(VoiceTest, ATextWaitsForTheBubblePageAndKeepsItsWholeTimeOnScreen) {
    w.windows.bubble_page_loaded = false;
    pet::pet_say(w.app, "benvenuta", BubbleMood::info, 8000);
    advance(5000ms);
    EXPECT_TRUE(said().empty());
    EXPECT_FALSE(bubble_visible());
    w.windows.bubble_page_loaded = true;
    advance(100ms);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0]["text"], "benvenuta");
    EXPECT_TRUE(bubble_visible());
    advance(8000ms);  // within its 8 s + the fade from when it was shown
    EXPECT_TRUE(bubble_visible());
    advance(300ms);
    EXPECT_FALSE(bubble_visible());

    w.windows.bubble_page_loaded = false;
    pet::pet_say(w.app, "prima", BubbleMood::info, 3000);
    advance(1000ms);
    pet::pet_say(w.app, "dopo", BubbleMood::info, 3000);
    w.windows.bubble_page_loaded = true;
    advance(200ms);
    ASSERT_EQ(said().size(), 2u);
    EXPECT_EQ(said()[1]["text"], "dopo");
}

TEST_F(VoiceTest, AnUntimedBubbleStaysUntilATimedOneReplacesIt) {
    pet::pet_say(w.app, "<b>senza tempo</b>", BubbleMood::progress, std::nullopt, 0.42f);
    EXPECT_TRUE(w.state.with([](pet::PetState& s) { return s.bubble_untimed; }));
    advance(60s);
    EXPECT_TRUE(bubble_visible());
    pet::pet_say(w.app, "fatto", BubbleMood::info, 1000);
    advance(1220ms);
    EXPECT_FALSE(bubble_visible());
    // The text travels unchanged; 0.42 as the shortest form of the 32-bit value.
    EXPECT_EQ(said()[0], nlohmann::json::parse(R"({"text":"<b>senza tempo</b>","mood":"progress","ttl_ms":null,"progress":0.42})"));
    pet::pet_say(w.app, "nan", BubbleMood::progress, std::nullopt, std::nanf(""));
    EXPECT_TRUE(said().back()["progress"].is_null());
}

TEST_F(VoiceTest, WhileThePetHidesATextWaitsForItToComeOutAndOnlyTheNewestIsShown) {
    w.state.with([](pet::PetState& s) { s.place = pet::Place::edge_hidden(pet::Side::left); });
    pet::pet_say(w.app, "primo", BubbleMood::info, 3000);
    advance(100ms);
    pet::pet_say(w.app, "secondo", BubbleMood::info, 3000);
    EXPECT_EQ(sent(pet::EngineMsg::Kind::come_out), 2u);
    advance(300ms);
    EXPECT_TRUE(said().empty());
    w.state.with([](pet::PetState& s) { s.place = pet::Place::ground(); });
    advance(60ms);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0]["text"], "secondo");
    advance(3s);
    EXPECT_EQ(said().size(), 1u);

    // Still hidden after 1.5 s: shown all the same.
    w.state.with([](pet::PetState& s) { s.place = pet::Place::edge_hidden(pet::Side::right); });
    pet::pet_say(w.app, "terzo", BubbleMood::info, std::nullopt);
    advance(1499ms);
    EXPECT_EQ(said().size(), 1u);
    advance(2ms);
    ASSERT_EQ(said().size(), 2u);
    EXPECT_EQ(said()[1]["text"], "terzo");
}

TEST_F(VoiceTest, AHeldBubbleStaysAndHidesAfterTheRelease) {
    pet::pet_say(w.app, "lungo", BubbleMood::info, 3000);
    advance(1s);
    ASSERT_TRUE(pet::renew_timed_bubble(w.app));  // hold
    advance(10s);
    EXPECT_TRUE(bubble_visible());
    const auto released = pet::renew_timed_bubble(w.app);
    ASSERT_TRUE(released);
    pet::bubble_release_task(w.app, *released);
    advance(2719ms);
    EXPECT_TRUE(bubble_visible());
    advance(1ms);
    EXPECT_FALSE(bubble_visible());
    // Nothing shown, or an untimed bubble: a hold changes nothing.
    EXPECT_FALSE(pet::renew_timed_bubble(w.app));
    pet::pet_say(w.app, "progresso", BubbleMood::progress, std::nullopt);
    EXPECT_FALSE(pet::renew_timed_bubble(w.app));
}

TEST_F(VoiceTest, AHideWithFadeLapsesWhenANewBubbleComesWithinTheFade) {
    pet::pet_say(w.app, "pdf in corso", BubbleMood::progress, std::nullopt);
    pet::hide_bubble_with_fade(w.app);
    EXPECT_EQ(w.windows.payloads("wisp://bubble-hide").size(), 1u);
    advance(100ms);
    pet::pet_say(w.app, "pdf pronto", BubbleMood::success, 5000);
    advance(200ms);
    EXPECT_TRUE(bubble_visible());
    pet::hide_bubble_with_fade(w.app);
    advance(220ms);
    EXPECT_FALSE(bubble_visible());
}

// Long work keeps its progress line moving, but never over a newer message:
// the chat's thinking dots, its streamed answer, the answer itself. Once
// that message has gone, the line comes back.
TEST_F(VoiceTest, AProgressLineComesBackOnlyWhenNothingNewerHoldsTheBubble) {
    w.state.with([](pet::PetState& s) { s.visible = true; });
    pet::pet_notify(w.app, "Leggo a.pdf (1/3)…", BubbleMood::progress, std::nullopt, 0.0f);
    auto line = pet::last_bubble_line(w.app);
    const auto renewed = pet::renew_progress_line(w.app, line, "Leggo a.pdf (1/3)…", 0.1f);
    ASSERT_TRUE(renewed);
    EXPECT_FLOAT_EQ(said().back()["progress"].get<float>(), 0.1f);
    line = *renewed;

    pet::pet_say(w.app, "…", BubbleMood::info, std::nullopt);
    EXPECT_FALSE(pet::renew_progress_line(w.app, line, "Leggo a.pdf (1/3)…", 0.2f));
    pet::bubble_taken_by_stream(w.app);
    EXPECT_FALSE(pet::renew_progress_line(w.app, line, "Leggo a.pdf (1/3)…", 0.2f));
    pet::pet_say(w.app, "Ecco la risposta.", BubbleMood::info, 4000);
    EXPECT_FALSE(pet::renew_progress_line(w.app, line, "Leggo b.pdf (2/3)…", 1 / 3.0f));
    EXPECT_EQ(said().back()["text"], "Ecco la risposta.");

    advance(4220ms);  // the answer has gone
    ASSERT_FALSE(bubble_visible());
    const auto back = pet::renew_progress_line(w.app, line, "Leggo b.pdf (2/3)…", 0.4f);
    ASSERT_TRUE(back);
    EXPECT_TRUE(bubble_visible());
    EXPECT_EQ(said().back()["text"], "Leggo b.pdf (2/3)…");
    EXPECT_EQ(*back, pet::last_bubble_line(w.app));

    // A hidden pet is not brought back by a progress line.
    pet::pet_say(w.app, "ciao", BubbleMood::info, 1000);
    advance(1220ms);
    w.state.with([](pet::PetState& s) { s.visible = false; });
    const auto before = said().size();
    EXPECT_FALSE(pet::renew_progress_line(w.app, *back, "Leggo c.pdf (3/3)…", 0.7f));
    EXPECT_EQ(said().size(), before);
}

TEST_F(VoiceTest, SoundsKeepTheirGapAndTheirSilenceRules) {
    pet::pet_sound(w.app, PetSound::done);
    advance(1000ms);
    pet::pet_sound(w.app, PetSound::error);
    advance(499ms);
    pet::pet_sound(w.app, PetSound::error);  // 1.499 s after the first
    advance(1ms);
    pet::pet_sound(w.app, PetSound::ask);  // 1.5 s after the first
    const auto played = w.windows.payloads("wisp://sound");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].dump(), R"({"name":"done","volume":0.5})");
    EXPECT_EQ(played[1]["name"], "ask");

    // A refusal never stretches the gap: a sound right after Do not disturb goes off plays.
    advance(2s);
    w.state.with([](pet::PetState& s) { s.dnd = true; });
    pet::pet_sound(w.app, PetSound::petted);
    w.state.with([](pet::PetState& s) { s.dnd = false; });
    pet::pet_sound(w.app, PetSound::petted);
    EXPECT_EQ(sounds(), 3u);

    struct Case {
        const char* what;
        std::function<void()> set;
    };
    const std::vector<Case> silent = {
        {"sound off", [&] { sound.enabled = false; }},
        {"asleep", [&] { w.state.with([](pet::PetState& s) { s.anim = PetAnim::sleep; }); }},
        {"full screen", [&] { w.state.with([](pet::PetState& s) { s.hidden_for_fullscreen = true; }); }},
        {"focus work", [&] { w.app.focus_work_running = [] { return true; }; }},
        {"no settings yet", [&] { w.app.sound_settings = [] { return std::optional<SoundConfig>(); }; }},
    };
    for (const auto& c : silent) {
        const std::size_t before = sounds();
        advance(2s);
        c.set();
        pet::pet_sound(w.app, PetSound::error);
        EXPECT_EQ(sounds(), before) << c.what;
        sound = {true, 0.5f};
        w.state.with([](pet::PetState& s) {
            s.anim = PetAnim::idle;
            s.hidden_for_fullscreen = false;
        });
        w.app.focus_work_running = [] { return false; };
        w.app.sound_settings = [this] { return std::optional<SoundConfig>(sound); };
    }
    advance(2s);
    sound.volume = 1.7f;
    pet::pet_sound(w.app, PetSound::reminder);
    EXPECT_EQ(w.windows.payloads("wisp://sound").back()["volume"], 1.0);
}

TEST_F(VoiceTest, TheNotifyRuleDropsQuietTextsUnderDoNotDisturbButNeverErrors) {
    w.state.with([](pet::PetState& s) { s.dnd = true; });
    pet::pet_notify(w.app, "info", BubbleMood::info, 3000);
    pet::pet_notify(w.app, "ok", BubbleMood::success, 3000);
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(sounds(), 0u);
    pet::pet_notify_str(w.app, "rotto", BubbleMood::error, 3000);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(sounds(), 0u);  // the error sound keeps quiet under Do not disturb
    w.windows.windows["chat"] = {{0, 0, 360, 56}, true};
    pet::pet_notify(w.app, "con la chat", BubbleMood::info, 3000);
    EXPECT_EQ(said().size(), 2u);
}

TEST_F(VoiceTest, PlayForRevertsOnlyWhileItsAnimationIsCurrentAndNoReadingHoldsThePet) {
    pet::pet_play_for(w.app, PetAnim::happy, 2500);
    advance(1s);
    pet::pet_play_for(w.app, PetAnim::read, 1500);
    advance(1499ms);
    EXPECT_EQ(pet::current_pet_anim(w.app), PetAnim::read);
    advance(1ms);
    EXPECT_EQ(pet::current_pet_anim(w.app), PetAnim::idle);

    pet::pet_play_for(w.app, PetAnim::confused, 1000);
    w.state.with([](pet::PetState& s) { s.reading = true; });
    pet::set_pet_anim(w.app, PetAnim::read, pet::FacingOrder::keep, std::nullopt);
    advance(2s);
    EXPECT_EQ(pet::current_pet_anim(w.app), PetAnim::read);

    pet::finish_reading(w.app);
    EXPECT_FALSE(w.state.with([](pet::PetState& s) { return s.reading; }));
    EXPECT_EQ(sent(pet::EngineMsg::Kind::refresh), 1u);
}

TEST_F(VoiceTest, AnErrorIsAlwaysShownForSixSecondsWithTheConfusedPet) {
    w.state.with([](pet::PetState& s) { s.dnd = true; });
    pet::pet_error(w.app, "Non trovo il file.");
    EXPECT_EQ(pet::current_pet_anim(w.app), PetAnim::confused);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0]["mood"], "error");
    EXPECT_EQ(said()[0]["ttl_ms"], 6000);
    advance(4s);
    EXPECT_EQ(pet::current_pet_anim(w.app), PetAnim::idle);
    advance(2220ms);
    EXPECT_FALSE(bubble_visible());
}

TEST_F(VoiceTest, InterruptibleAndFreeForNotice) {
    EXPECT_TRUE(pet::pet_free_for_notice(w.app));
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"dnd", [&] { w.state.with([](pet::PetState& s) { s.dnd = true; }); },
         [&] { w.state.with([](pet::PetState& s) { s.dnd = false; }); }},
        {"asleep", [&] { w.state.with([](pet::PetState& s) { s.anim = PetAnim::sleep; }); },
         [&] { w.state.with([](pet::PetState& s) { s.anim = PetAnim::idle; }); }},
        {"reading", [&] { w.state.with([](pet::PetState& s) { s.reading = true; }); },
         [&] { w.state.with([](pet::PetState& s) { s.reading = false; }); }},
        {"preview", [&] { w.windows.windows["preview"] = {}; }, [&] { w.windows.windows.erase("preview"); }},
        {"focus", [&] { w.app.focus_work_running = [] { return true; }; },
         [&] { w.app.focus_work_running = [] { return false; }; }},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_FALSE(pet::pet_interruptible(w.app)) << c.what;
        c.undo();
    }
    EXPECT_TRUE(pet::pet_interruptible(w.app));
    for (const char* window : {"chat", "ask"}) {
        w.windows.windows[window] = {};
        EXPECT_FALSE(pet::pet_free_for_notice(w.app)) << window;
        EXPECT_TRUE(pet::pet_interruptible(w.app));
        w.windows.windows.erase(window);
    }
    w.windows.windows.at("wisp").visible = false;
    EXPECT_FALSE(pet::pet_free_for_notice(w.app));
}

TEST_F(VoiceTest, HidingThePetTakesTheBubbleAndAFullScreenEndDoesNotBringItBack) {
    pet::pet_say(w.app, "ciao", BubbleMood::info, 3000);
    w.state.with([](pet::PetState& s) { s.hidden_for_fullscreen = true; });
    pet::toggle_pet_visible(w.app);
    EXPECT_FALSE(w.windows.windows.at("wisp").visible);
    EXPECT_FALSE(bubble_visible());
    EXPECT_FALSE(w.state.with([](pet::PetState& s) { return s.hidden_for_fullscreen; }));
    pet::toggle_pet_visible(w.app);
    EXPECT_TRUE(w.windows.windows.at("wisp").visible);
    EXPECT_EQ(sent(pet::EngineMsg::Kind::refresh), 2u);
    w.windows.windows.erase("wisp");
    pet::toggle_pet_visible(w.app);
    EXPECT_EQ(sent(pet::EngineMsg::Kind::refresh), 2u);
}

TEST_F(VoiceTest, OutfitsDndAndThePreviewsAutomaticClose) {
    pet::set_pet_outfit(w.app, Category::fatture);
    pet::set_pet_outfit(w.app, std::nullopt);
    const auto outfits = w.windows.payloads("wisp://outfit");
    ASSERT_EQ(outfits.size(), 2u);
    EXPECT_EQ(outfits[0].dump(), R"({"outfit":"fatture"})");
    EXPECT_EQ(outfits[1].dump(), R"({"outfit":null})");

    pet::set_pet_dnd(w.app, true);
    pet::set_pet_dnd(w.app, true);
    EXPECT_EQ(sent(pet::EngineMsg::Kind::dnd_changed), 2u);

    w.windows.windows["preview"] = {};
    pet::preview_autoclose_task(w.app, 1500, pet::current_preview_token(w.app));
    w.state.with([](pet::PetState& s) { ++s.preview_token; });  // a newer batch's preview opened
    advance(2s);
    EXPECT_TRUE(w.windows.exists("preview"));
    pet::preview_autoclose_task(w.app, 100, pet::current_preview_token(w.app));
    advance(100ms);
    EXPECT_FALSE(w.windows.exists("preview"));
    pet::close_preview_window(w.app);
    EXPECT_EQ(sent(pet::EngineMsg::Kind::refresh), 2u);
}

bool overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
bool within(const platform::Rect& r, const platform::Rect& work) {
    return r.x >= work.x && r.y >= work.y && r.x + r.width <= work.x + work.width &&
           r.y + r.height <= work.y + work.height;
}

TEST(PetBeside, TheBubbleStandsJustAboveThePetsHeadOrBesideItNearTheTop) {
    const platform::Rect work{0, 0, 1600, 860};
    // Pet 120 × 150 at scale 0.75 standing on the floor: 30 px of air above its head.
    const platform::Rect pet{1100, 710, 120, 150};
    EXPECT_EQ(pet::pet_art(pet, 0.75), (platform::Rect{1100, 740, 120, 120}));
    EXPECT_EQ(pet::bubble_beside_pet(pet, 0.75, work, {300, 150}), (pet::Point{1010, 590}));
    // Near the right edge the bubble is pushed back inside, still above.
    EXPECT_EQ(pet::bubble_beside_pet({1550, 710, 50, 150}, 0.75, work, {300, 150}), (pet::Point{1300, 590}));
    // At the top of the work area: beside the pet's head, right, or left
    // when the right has no room.
    EXPECT_EQ(pet::bubble_beside_pet({700, 20, 120, 150}, 0.75, work, {300, 150}), (pet::Point{820, 0}));
    EXPECT_EQ(pet::bubble_beside_pet({1400, 20, 120, 150}, 0.75, work, {300, 150}), (pet::Point{1100, 0}));
    // A work area smaller than anything: its top left corner.
    EXPECT_EQ(pet::bubble_beside_pet(pet, 0.75, {0, 0, 200, 100}, {300, 150}), (pet::Point{0, 0}));
}

// The chat bar, the bubble and the pet never overlap, wherever the pet is:
// in the middle, on each edge and in each corner of the work area.
TEST(PetBeside, TheChatBarAndTheBubbleStayBesideThePetAndApartEverywhere) {
    const platform::Rect work{0, 30, 1600, 830};
    const pet::Size bar{360, 56}, tall_bar{360, 376}, bubble{300, 150};
    const double k = 0.75;
    const std::int32_t w = 120, h = 150;
    for (const std::int32_t x : {0, 40, 740, 1440, 1600 - w}) {
        for (const std::int32_t y : {30, 60, 400, 860 - h}) {
            for (const pet::Size chat : {bar, tall_bar}) {
                const platform::Rect pet{x, y, w, h};
                const auto at = pet::chat_beside_pet(pet, k, work, chat, bubble);
                const platform::Rect c{at.chat.x, at.chat.y, chat.width, chat.height};
                const platform::Rect b{at.bubble.x, at.bubble.y, bubble.width, bubble.height};
                const std::string where = std::to_string(x) + "," + std::to_string(y) + " bar " +
                                          std::to_string(chat.height);
                EXPECT_TRUE(within(c, work)) << where;
                EXPECT_TRUE(within(b, work)) << where;
                EXPECT_FALSE(overlap(c, pet)) << where;
                EXPECT_FALSE(overlap(b, pet::pet_art(pet, k))) << where;
                EXPECT_FALSE(overlap(b, c)) << where;
            }
        }
    }
    // On the floor in the middle: the bar on the pet's right, its bottom on
    // the pet's feet line, the bubble standing on it.
    const platform::Rect pet{700, 710, 120, 150};
    const auto at = pet::chat_beside_pet(pet, k, work, bar, bubble);
    EXPECT_EQ(at.chat, (pet::Point{820, 804}));
    EXPECT_EQ(at.bubble, (pet::Point{850, 654}));
    // Against the right edge: on its left.
    EXPECT_EQ(pet::chat_beside_pet({1480, 710, 120, 150}, k, work, bar, bubble).chat, (pet::Point{1120, 804}));
    // Without a bubble window only the bar moves.
    EXPECT_EQ(pet::chat_beside_pet(pet, k, work, bar, std::nullopt).chat, at.chat);
}

}  // namespace
}  // namespace norvik::test
