// Opening the chat bar while an older chat window is still on its way out:
// the new bar opens once the label is free, a window that never goes makes
// the opening fail, and two openings at once make one window.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "chat/chat_commands.h"
#include "chat/chat_fixture.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;
using test_support::ChatFixture;
using test_support::run_chat_task;

// A chat window whose closing predecessor lingers for a number of creation
// attempts (forever when negative), and whose creation can take a while, as
// on the main thread of a busy machine. Like the shell, it tells only that a
// window with the label is there, not whether it is on its way out: the old
// one can still be shown and focused.
class LingeringWindows final : public ChatWindows {
public:
    explicit LingeringWindows(int lingering_attempts) : lingering_(lingering_attempts) {}

    bool exists() override {
        std::lock_guard lock(mutex_);
        return old_present() || open_;
    }
    std::expected<void, CreateError> create(std::function<void()> on_destroyed) override {
        {
            std::lock_guard lock(mutex_);
            ++attempts;
            if (lingering_ != 0) {
                if (lingering_ > 0) --lingering_;
                return std::unexpected(CreateError{"finestra chat ancora presente", true});
            }
            if (open_) return std::unexpected(CreateError{"finestra chat ancora presente", true});
            open_ = true;
            ++created;
            on_destroyed_ = std::move(on_destroyed);
        }
        std::this_thread::sleep_for(creation_time);
        return {};
    }
    VoidResult show() override {
        std::lock_guard lock(mutex_);
        ++shown;
        return old_present() || open_ ? VoidResult{} : std::unexpected(std::string("finestra chat assente"));
    }
    VoidResult focus() override { return show(); }
    VoidResult destroy() override {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            done = std::exchange(on_destroyed_, nullptr);
        }
        if (done) done();
        return {};
    }
    VoidResult resize(int) override { return {}; }
    VoidResult emit(std::string_view, const nlohmann::json&) override { return {}; }

    std::chrono::milliseconds creation_time{0};
    std::atomic<int> attempts{0};
    std::atomic<int> created{0};
    std::atomic<int> shown{0};

private:
    bool old_present() const { return lingering_ != 0; }

    std::mutex mutex_;
    int lingering_;
    bool open_ = false;
    std::function<void()> on_destroyed_;
};

struct BarFixture {
    explicit BarFixture(int lingering) : windows(lingering) {
        app = std::make_shared<ChatApp>(f.rt, *f.llm, windows);
        app->pet.set_anim = [this](ChatPet::Anim a) {
            if (a == ChatPet::Anim::listen) listening = true;
        };
        fill_default_seams(*app);
    }
    std::uint64_t generation() {
        std::lock_guard lock(app->conversation.mutex);
        return app->conversation.bar_generation;
    }

    ChatFixture f{false};
    LingeringWindows windows;
    std::shared_ptr<ChatApp> app;
    std::atomic<bool> listening{false};
};

TEST(ChatBarOpening, AWindowThatNeverGoesMakesTheOpeningFail) {
    BarFixture b(-1);
    const auto opened = run_chat_task(b.f.rt, open_chat_bar(b.app));
    ASSERT_FALSE(opened) << "the old window was taken for the new bar";
    EXPECT_EQ(opened.error(), "finestra chat ancora presente");
    // The first attempt and forty retries.
    EXPECT_EQ(b.windows.attempts.load(), 41);
    EXPECT_EQ(b.windows.created.load(), 0);
    EXPECT_EQ(b.windows.shown.load(), 0);
    EXPECT_FALSE(b.f.llm->chat_bar_open.load());
    EXPECT_EQ(b.generation(), 0u);
    EXPECT_FALSE(b.listening.load());
}

TEST(ChatBarOpening, TheNewBarOpensOnceTheOldWindowIsGone) {
    for (const int lingering : {1, 5, 40}) {
        BarFixture b(lingering);
        const auto opened = run_chat_task(b.f.rt, open_chat_bar(b.app));
        ASSERT_TRUE(opened) << lingering << ": " << opened.error();
        EXPECT_EQ(b.windows.attempts.load(), lingering + 1) << lingering;
        EXPECT_EQ(b.windows.created.load(), 1) << lingering;
        EXPECT_TRUE(b.f.llm->chat_bar_open.load()) << lingering;
        EXPECT_EQ(b.generation(), 1u) << lingering;
        EXPECT_TRUE(b.listening.load()) << lingering;
    }
}

TEST(ChatBarOpening, TwoOpeningsAtOnceMakeOneWindow) {
    for (int round = 0; round < 20; ++round) {
        BarFixture b(0);
        // A slow creation lets the second opening find the label taken by the first's new window.
        b.windows.creation_time = 30ms;
        auto first = asio::co_spawn(b.f.rt.executor(), open_chat_bar(b.app), asio::use_future);
        auto second = asio::co_spawn(b.f.rt.executor(), open_chat_bar(b.app), asio::use_future);
        ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
        ASSERT_EQ(second.wait_for(60s), std::future_status::ready);
        const auto a = first.get();
        const auto c = second.get();
        EXPECT_TRUE(a) << a.error();
        EXPECT_TRUE(c) << c.error();
        EXPECT_EQ(b.windows.created.load(), 1);
        EXPECT_TRUE(b.f.llm->chat_bar_open.load());
        EXPECT_EQ(b.generation(), 1u);
    }
}

}  // namespace
}  // namespace norvik::chat
