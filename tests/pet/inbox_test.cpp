// The engine's inbox across threads.
#include <thread>

#include <gtest/gtest.h>

#include "pet/inbox.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

TEST(PetInbox, WaitsWithADeadlineWakesForAMessageAndEndsWhenClosed) {
    auto channel = pet::make_channel();
    const auto t0 = std::chrono::steady_clock::now();
    auto got = channel.inbox->wait_until(t0 + 30ms);
    EXPECT_EQ(got.status, pet::Inbox::Status::timeout);
    // Just the lower bound is checked: waking early would be wrong, while a busy machine may wake
    // late.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);

    std::thread sender([&] { channel.sender->post(pet::EngineMsg::come_out()); });
    // The latest possible instant stands for no deadline, so a message has to end this wait.
    got = channel.inbox->wait_until(pet::Instant::max());
    // Joined before the assertion below, which may leave the test: destroying a thread still
    // joinable ends the program.
    sender.join();
    ASSERT_EQ(got.status, pet::Inbox::Status::message);
    EXPECT_EQ(got.msg->kind, pet::EngineMsg::Kind::come_out);

    // Messages sent before the close are still handed over, in order.
    channel.sender->post(pet::EngineMsg::refresh());
    channel.sender->post(pet::EngineMsg::size_changed());
    pet::close_channel(*channel.sender);
    EXPECT_FALSE(channel.sender->post(pet::EngineMsg::refresh()));
    EXPECT_EQ(channel.inbox->try_take()->kind, pet::EngineMsg::Kind::refresh);
    // One message is still queued, so the inbox does not count as closed yet; it does once that is
    // taken.
    EXPECT_FALSE(channel.inbox->closed());
    EXPECT_EQ(channel.inbox->wait_until(pet::Instant::max()).msg->kind, pet::EngineMsg::Kind::size_changed);
    // Closed and empty, the inbox answers at once even without a deadline.
    EXPECT_EQ(channel.inbox->wait_until(pet::Instant::max()).status, pet::Inbox::Status::closed);
    EXPECT_TRUE(channel.inbox->closed());
}

}  // namespace
}  // namespace norvik::test
