// The virtual-desktop keeper's passes over stand-in desktops.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "desktop/keeper/keeper.h"
#include "support/child_process.h"
#include "support/log_capture.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;

// Desktops whose answers the test sets; a move may be refused.
struct World {
    std::uint32_t current = 0;
    // Looked up with at(), so a window the keeper asks about needs an entry here; SetUp gives one
    // to the three windows of the group.
    std::map<std::uint64_t, std::uint32_t> where;
    std::map<std::uint64_t, bool> shown;
    // Makes both queries fail. Opening the service and moving windows have flags of their own.
    bool failing = false;
    bool moves_refused = false;
    // Counts the first open made by start() as well, so one reopening brings it to 2.
    int opens = 0;
    // Applies from the second open on, so start() still succeeds while a later reopening fails.
    bool reopen_fails = false;
    // The waits for a change: the window watched and the longest wait.
    std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> waits;
    // A wait for a change lasts until the stop (for the thread's test).
    bool waits_block = false;
    // Atomic because the keeper's thread sets it while the test's thread polls it.
    std::atomic<bool> waiting{false};
};

// Holds a reference to the World and no state of its own, so an instance made by a reopening sees
// the same desktops, flags and counters as the one before. The World must outlive it.
class FakeDesktops final : public platform::VirtualDesktops {
public:
    explicit FakeDesktops(World& w) : w_(w) {}
    std::expected<std::uint32_t, std::string> current_desktop() override {
        if (w_.failing) return std::unexpected(std::string("servizio assente"));
        return w_.current;
    }
    std::expected<std::uint32_t, std::string> window_desktop(std::uint64_t window) override {
        if (w_.failing) return std::unexpected(std::string("servizio assente"));
        return w_.where.at(window);
    }
    std::expected<void, std::string> move_window(std::uint64_t window, std::uint32_t desktop) override {
        // A refused move leaves the window's entry as it was, so the next look still finds it on
        // the old desktop.
        if (w_.moves_refused) return std::unexpected(std::string("rifiutato"));
        w_.where[window] = desktop;
        return {};
    }
    void wait_for_change(std::uint64_t window, std::chrono::milliseconds most, std::stop_token stop) override {
        // Recorded before the blocking check, so the wait is counted in both modes.
        w_.waits.emplace_back(window, most);
        // Returns at once by default, so a test driving step() by hand doesn't sit through a real
        // 30 s wait.
        if (!w_.waits_block) return;
        // Raised just before the wait proper. A stop requested between this line and the wait
        // isn't lost, since waiting with a stop token checks for a request first.
        w_.waiting = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate stays false and nobody notifies, so the stop request alone ends the wait.
        // That is why the mutex and the condition variable can be locals.
        cv.wait(lock, stop, [] { return false; });
    }

private:
    World& w_;
};

constexpr std::uint64_t kPet = 1, kBubble = 2, kChat = 3;

// Fixture with one pet, its bubble and its chat, all on desktop 0. Tests call step() by hand,
// change the World between steps and read back the period, the sleeps, the waits and the captured
// log.
class Keeper : public ::testing::Test {
protected:
    World w;
    bool pet_exists = true;
    std::vector<std::string> sleeps;
    int shown_again = 0;
    std::vector<std::string> last_shown_again;
    norvik::test::LogCapture log{{"norvik_lib::desktop::windows"}};

    // Builds the callbacks over this fixture's state, which they capture through this. Tests
    // replace single callbacks before handing the struct to the loop, which is a local and so goes
    // away before the fixture does.
    KeeperEnv env() {
        KeeperEnv e;
        e.open = [this]() -> std::expected<std::unique_ptr<platform::VirtualDesktops>, std::string> {
            ++w.opens;
            if (w.opens > 1 && w.reopen_fails) return std::unexpected(std::string("ancora assente"));
            return std::make_unique<FakeDesktops>(w);
        };
        e.pet_window = [this]() -> std::optional<std::uint64_t> {
            if (!pet_exists) return std::nullopt;
            return kPet;
        };
        e.pet_shown = [this] { return w.shown[kPet]; };
        e.group = [this] {
            return std::vector<GroupWindow>{
                {"wisp", kPet, w.shown[kPet]}, {"bubble", kBubble, w.shown[kBubble]}, {"chat", kChat, w.shown[kChat]}};
        };
        // Counts the call and moves nothing, so with moves refused the pet stays stuck. The test
        // of showing again puts in a callback that does move the windows.
        e.show_again = [this](const std::vector<GroupWindow>&) { ++shown_again; };
        // Returns at once and notes the length as text in milliseconds, so a pause of 4 s appears
        // as "4000".
        e.sleep = [this](std::chrono::milliseconds d) {
            sleeps.push_back(std::to_string(d.count()));
            return true;
        };
        return e;
    }
    void SetUp() override {
        w.where = {{kPet, 0}, {kBubble, 0}, {kChat, 0}};
        w.shown = {{kPet, true}, {kBubble, false}, {kChat, true}};
    }
    std::size_t count(std::string_view text) {
        const std::string all = log.text();
        std::size_t n = 0;
        // Searches everything captured since the test began, so counts taken later in a test
        // include the earlier messages.
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
};

TEST_F(Keeper, WaitsForThePetThenBringsTheGroupOver) {
    KeeperLoop loop(env());
    ASSERT_TRUE(loop.start());
    pet_exists = false;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(loop.period(), 1s);
    EXPECT_EQ(log.text(), "");
    pet_exists = true;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(loop.period(), 1s);

    // The user switches: every member, the hidden bubble too, follows.
    w.current = 2;
    // One step is enough to see the switch and move the three windows, the bubble included
    // although SetUp marks it hidden.
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.where[kPet], 2u);
    EXPECT_EQ(w.where[kBubble], 2u);
    EXPECT_EQ(w.where[kChat], 2u);
    EXPECT_EQ(count("desktop virtuale cambiato: zirla spostata sul desktop corrente"), 1u);
    EXPECT_EQ(loop.period(), 1s);
}

TEST_F(Keeper, OnTheCurrentDesktopItWaitsForAChangeInsteadOfPolling) {
    KeeperLoop loop(env());
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.step());
    // The first step has no earlier look to rely on, so it sleeps. What a look finds decides how
    // the next step waits.
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_TRUE(w.waits.empty());

    // Settled on the user's desktop: no more sleeps, only waits on the pet's window.
    ASSERT_TRUE(loop.step());
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(sleeps.size(), 1u);
    ASSERT_EQ(w.waits.size(), 2u);
    EXPECT_EQ(w.waits[0].first, kPet);
    EXPECT_EQ(w.waits[0].second, 30s);

    // A switch seen after a wait is followed at once, and the waits go on.
    w.current = 3;
    // Waits a third time, then finds the pet on 0 and the user on 3 and moves it; the step after
    // that waits a fourth time.
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.where[kPet], 3u);
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.waits.size(), 4u);

    // Hidden, or failing: back to looking every few seconds.
    w.shown[kPet] = false;
    // The change shows up one step late: this step still makes the fifth wait, because the look
    // before it found the pet settled, and then sees it hidden. The next step sleeps 4000 ms
    // instead.
    ASSERT_TRUE(loop.step());
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.waits.size(), 5u);
    EXPECT_EQ(sleeps.back(), "4000");
    w.shown[kPet] = true;
    // Sleeps once more, then finds the pet shown and settled again. So the first failing step
    // below still makes the sixth wait, and the second one sleeps 1000 ms.
    ASSERT_TRUE(loop.step());
    w.failing = true;
    ASSERT_TRUE(loop.step());
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.waits.size(), 6u);
    EXPECT_EQ(sleeps.back(), "1000");
}

TEST_F(Keeper, AHiddenPetIsLookedAtEveryFourSeconds) {
    KeeperLoop loop(env());
    ASSERT_TRUE(loop.start());
    w.shown[kPet] = false;
    w.current = 1;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(loop.period(), 4s);
    // The user is on desktop 1, yet a hidden pet is left where it was.
    EXPECT_EQ(w.where[kPet], 0u);
}

TEST_F(Keeper, AStuckPetIsWarnedOncePerStreak) {
    KeeperLoop loop(env());
    ASSERT_TRUE(loop.start());
    w.moves_refused = true;
    w.current = 1;
    ASSERT_TRUE(loop.step());
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(loop.period(), 4s);
    // Two stuck steps in a row form one streak and give one message, while showing again is tried
    // in both.
    EXPECT_EQ(count("la zirla non si sposta, riprovo ogni 4 s"), 1u);
    EXPECT_EQ(shown_again, 2);
    // One warning for the refused moves of each pass, not one per window.
    EXPECT_EQ(count("desktop virtuali: MoveWindowToDesktop non riuscito (rifiutato)"), 4u);
    w.moves_refused = false;
    // A move that succeeds ends the streak and brings the period back from 4 s to 1 s.
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(loop.period(), 1s);
    w.moves_refused = true;
    // The pet now sits on desktop 1, so sending the user back to 0 leaves it behind again and
    // begins a second streak with its own warning.
    w.current = 0;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(count("la zirla non si sposta"), 2u);
}

// When moving fails, the windows the program shows are shown again on the
// current desktop; those it hides stay hidden.
TEST_F(Keeper, ShowingAgainTakesTheWindowsTheProgramShows) {
    KeeperEnv e = env();
    e.show_again = [this](const std::vector<GroupWindow>& shown) {
        for (const auto& g : shown) {
            last_shown_again.push_back(g.label);
            // Puts the window on the current desktop, so the look that follows finds the pet there
            // and the step counts as a success with the normal period.
            w.where[g.id] = w.current;
        }
    };
    KeeperLoop loop(std::move(e));
    ASSERT_TRUE(loop.start());
    w.moves_refused = true;
    w.current = 1;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(last_shown_again, (std::vector<std::string>{"wisp", "chat"}));
    // The bubble's move was refused and, being hidden, it wasn't shown again, so it stays on
    // desktop 0 without making the step fail.
    EXPECT_EQ(w.where[kBubble], 0u);
    EXPECT_EQ(count("desktop virtuale cambiato: zirla rimostrata sul desktop corrente"), 1u);
    EXPECT_EQ(loop.period(), 1s);
}

TEST_F(Keeper, FailuresAreToldOnceAndTheServiceIsReopenedAtTheThird) {
    w.reopen_fails = true;
    KeeperLoop loop(env());
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.step());
    w.failing = true;
    ASSERT_TRUE(loop.step());
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(loop.period(), 1s);
    EXPECT_EQ(w.opens, 1);
    // Third failure in a row: the service is opened again, that fails too, and the period goes up
    // to 30 s.
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.opens, 2);
    EXPECT_EQ(loop.period(), 30s);
    EXPECT_EQ(count("il servizio della shell risponde con un errore (servizio assente)"), 1u);
    w.reopen_fails = false;
    // A failed reopening starts the count afresh: it takes three more failures, not one, before
    // the third open.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.step());
    EXPECT_EQ(w.opens, 3);
    EXPECT_EQ(count("desktop virtuali: interfaccia ricreata"), 1u);
    w.failing = false;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(count("desktop virtuali: il servizio della shell risponde di nuovo"), 1u);
    // Still one after six failed steps: the error is told at the start of the failing stretch and
    // not again after the reopening.
    EXPECT_EQ(count("risponde con un errore"), 1u);
}

TEST_F(Keeper, WithoutDesktopsItSaysWhyAndEnds) {
    KeeperEnv e = env();
    e.open = []() -> std::expected<std::unique_ptr<platform::VirtualDesktops>, std::string> {
        return std::unexpected(std::string("nessun display X"));
    };
    KeeperLoop loop(std::move(e));
    EXPECT_FALSE(loop.start());
    const std::string text = log.text();
    const auto first = text.find("desktop virtuali non disponibili (nessun display X)");
    const auto second = text.find("la zirla resta sul suo desktop");
    EXPECT_NE(first, std::string::npos);
    EXPECT_GT(second, first);
}

TEST_F(Keeper, TheThreadStopsAndIsJoined) {
    // Written by the keeper's thread and read by this one. Declared before the keeper, so it
    // outlives the callback that refers to it.
    std::atomic<int> looked{0};
    KeeperEnv e = env();
    e.pet_window = [&]() -> std::optional<std::uint64_t> {
        ++looked;
        return std::nullopt;
    };
    e.sleep = nullptr;  // the keeper's own, woken by the stop
    {
        DesktopKeeper keeper(std::move(e));
        EXPECT_TRUE(norvik::test::wait_until([&] { return looked > 0; }, 30s));
        const auto before = std::chrono::steady_clock::now();
        // The pause in progress must be cut short by the stop. The block then runs the destructor
        // on a keeper that has already been stopped.
        keeper.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    }
}

TEST_F(Keeper, TheThreadStopsWhileItWaitsForAChange) {
    // Set before the keeper exists, so its thread can read the flag without a race.
    w.waits_block = true;
    KeeperEnv e = env();
    e.sleep = nullptr;  // the keeper's own
    DesktopKeeper keeper(std::move(e));
    // The first step sleeps for real before any wait for a change begins, so the flag takes a
    // moment to rise.
    ASSERT_TRUE(norvik::test::wait_until([&] { return w.waiting.load(); }, 60s));
    // Returns only once the thread has left its wait, which ends with the stop alone.
    keeper.stop();
}

}  // namespace
}  // namespace norvik::desktop
