// The interim voice's notify rule and the engine's inbox across threads.
#include <thread>

#include <gtest/gtest.h>

#include "pet/event_voice.h"
#include "pet/fake_world.h"
#include "pet/inbox.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

TEST(PetVoice, NotifyFollowsDoNotDisturbAndTheChatBar) {
    const struct {
        const char* name;
        bool dnd, chat;
        pet::BubbleMood mood;
        bool said;
    } cases[] = {
        {"ordinary line", false, false, pet::BubbleMood::info, true},
        {"do not disturb drops it", true, false, pet::BubbleMood::info, false},
        {"unless the chat bar is open", true, true, pet::BubbleMood::success, true},
        {"errors always get through", true, false, pet::BubbleMood::error, true},
    };
    for (const auto& c : cases) {
        World w;
        if (c.chat) w.windows.windows["chat"] = {{0, 0, 360, 56}, true};
        w.state.with([&](pet::PetState& s) { s.dnd = c.dnd; });
        pet::EventVoice voice(w.state, w.windows);
        voice.notify("Ciao", c.mood, 3500);
        const auto said = w.windows.payloads("wisp://say");
        EXPECT_EQ(said.size(), c.said ? 1u : 0u) << c.name;
        // A failed EXPECT does not stop the test, and a dropped line leaves the vector empty, so
        // said[0] needs this guard.
        if (!said.empty()) {
            EXPECT_EQ(said[0]["text"], "Ciao");
            EXPECT_EQ(said[0]["ttl_ms"], 3500);
        }
    }
}

TEST(PetVoice, HidesTheBubbleOnlyWhileItsTokenIsCurrent) {
    World w;
    w.windows.windows["bubble"].visible = true;
    // The token is set by hand, so the test can name a stale one (4) and the current one (5)
    // without showing a bubble first.
    w.state.with([](pet::PetState& s) {
        s.bubble_token = 5;
        s.bubble_shown = true;
    });
    pet::EventVoice voice(w.state, w.windows);
    voice.hide_bubble_if_current(4);
    EXPECT_TRUE(w.windows.windows["bubble"].visible);
    // A matching token must both hide the window and clear bubble_shown.
    voice.hide_bubble_if_current(5);
    EXPECT_FALSE(w.windows.windows["bubble"].visible);
    EXPECT_FALSE(w.state.copy().bubble_shown);
}

TEST(PetInbox, WaitsWithADeadlineWakesForAMessageAndEndsWhenClosed) {
    auto channel = pet::make_channel();
    const auto t0 = std::chrono::steady_clock::now();
    auto got = channel.inbox->wait_until(t0 + 30ms);
    EXPECT_EQ(got.status, pet::Inbox::Status::timeout);
    // Only the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);

    // The post may land before or during the wait below; either way the message must be returned.
    std::thread sender([&] { channel.sender->post(pet::EngineMsg::come_out()); });
    got = channel.inbox->wait_until(pet::Instant::max());
    // Join before the ASSERT: it returns on failure, and destroying a joinable std::thread ends
    // the program.
    sender.join();
    ASSERT_EQ(got.status, pet::Inbox::Status::message);
    EXPECT_EQ(got.msg->kind, pet::EngineMsg::Kind::come_out);

    // Messages sent before the close are still handed over, in order.
    channel.sender->post(pet::EngineMsg::refresh());
    channel.sender->post(pet::EngineMsg::size_changed());
    pet::close_channel(*channel.sender);
    EXPECT_FALSE(channel.sender->post(pet::EngineMsg::refresh()));
    EXPECT_EQ(channel.inbox->try_take()->kind, pet::EngineMsg::Kind::refresh);
    // One message is still queued, so the inbox does not count as closed yet.
    EXPECT_FALSE(channel.inbox->closed());
    EXPECT_EQ(channel.inbox->wait_until(pet::Instant::max()).msg->kind, pet::EngineMsg::Kind::size_changed);
    EXPECT_EQ(channel.inbox->wait_until(pet::Instant::max()).status, pet::Inbox::Status::closed);
    EXPECT_TRUE(channel.inbox->closed());
}

}  // namespace
}  // namespace norvik::test
