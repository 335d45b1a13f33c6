// The chat bar in the real shell on the test display (Xvfb, openbox,
// xcompmgr): opened beside nothing, its page answers a message typed into it
// through the real commands, asks for its height, and closes.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "chat/chat_commands.h"
#include "chat/chat_events.h"
#include "chat/window/shell_chat_windows.h"
#include "llm/llm_runtime.h"
#include "shell/gui_support.h"

namespace norvik::test {
namespace {

using namespace std::chrono_literals;

class ChatBarOnScreen : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_ui_language(Language::it);
        windows = std::make_unique<chat::ShellChatWindows>(*shell);
        LlmRuntimeOptions o;
        o.server_path = tmp->path() / "no-llama-server";
        llm = std::make_unique<LlmRuntime>(*runtime, o);
        app = std::make_shared<chat::ChatApp>(*runtime, *llm, *windows);
        app->accepted = accepted;
        chat::fill_default_seams(*app);
        states.manage(app);
        chat::register_chat_commands(*table);
    }
    void TearDown() override {
        app.reset();
        ShellFixture::TearDown();
        windows.reset();
        llm.reset();
    }
    // Runs a task on the runtime while the main loop turns.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto future = asio::co_spawn(runtime->executor(), std::move(task), asio::use_future);
        EXPECT_TRUE(pump_until([&] { return future.wait_for(0s) == std::future_status::ready; }, 60s));
        return future.get();
    }

    std::unique_ptr<chat::ShellChatWindows> windows;
    std::unique_ptr<LlmRuntime> llm;
    std::shared_ptr<chat::ChatApp> app;
};

TEST_F(ChatBarOnScreen, OpensAnswersGrowsAndCloses) {
    const auto opened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(shell->has_window("chat"));
    EXPECT_TRUE(llm->chat_bar_open.load());
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    EXPECT_EQ(eval("chat", "return document.title;"), "Norvik – chat");

    // Typed and sent by the page itself; the answer comes back through chat-done.
    eval("chat", "const i = document.querySelector('.bar input'); i.value = '12*3+4';"
                 "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return true;");
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('[role=status]').textContent === '12*3+4 = 40';", 60s));

    // A note line makes the panel appear, and the page asks for more room.
    const auto before = shell->window_rect("chat");
    ASSERT_TRUE(before);
    chat::emit_chat_results(*windows, chat::ChatResults{1, {}, false, std::string("una nota <b>qui</b>")});
    ASSERT_TRUE(pump_until([&] {
        const auto r = shell->window_rect("chat");
        return r && r->height > before->height;
    }, 30s));
    EXPECT_EQ(eval("chat", "return document.querySelector('.note-line').textContent;"), "una nota <b>qui</b>");

    // The page's close button: the window may go before the script's answer
    // gets back, so the answer is not asked for; the window's going is.
    (void)try_eval("chat", "setTimeout(() => document.querySelector('button[title=\"Chiudi (Esc)\"]').click()); return true;");
    ASSERT_TRUE(pump_until([&] { return !shell->has_window("chat"); }, 30s));
    EXPECT_FALSE(llm->chat_bar_open.load());

    // Opened again: a new window and a new generation.
    const auto reopened = run(chat::open_chat_bar(app));
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_TRUE(shell->has_window("chat"));
    const auto generation = [&] {
        std::lock_guard lock(app->conversation.mutex);
        return app->conversation.bar_generation;
    };
    EXPECT_EQ(generation(), 2u);

    // Closed and opened at once: the old window is still there when the
    // opening starts, and the new bar is a window of its own, not the old one.
    ASSERT_TRUE(chat::close_chat_bar(*app));
    ASSERT_TRUE(shell->has_window("chat"));
    const auto opened_at_once = run(chat::open_chat_bar(app));
    ASSERT_TRUE(opened_at_once) << opened_at_once.error();
    EXPECT_EQ(generation(), 3u);
    EXPECT_TRUE(llm->chat_bar_open.load());
    ASSERT_TRUE(wait_in_page("chat", "return document.querySelector('.bar input') !== null;", 60s));
    EXPECT_EQ(shell->is_visible("chat"), std::optional<bool>(true));
}

}  // namespace
}  // namespace norvik::test
