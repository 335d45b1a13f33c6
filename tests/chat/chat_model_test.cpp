// Chat turns against the real llama-server with the tiny random-weight model:
// a conversation streamed into wisp://chat-delta and ended once, the prompt
// warm-up of a new bar, one retry after the server died between requests, and
// a conversation whose history overflows the context retried without it.
#include <csignal>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "chat/chat_commands.h"
#include "chat/chat_fixture.h"
#include "chat/chat_turns.h"
#include "core/log.h"
#include "platform/log_file.h"
#include "llm/requests.h"
#include "llm_test_support.h"
#include "support/child_process.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;
using test_support::ChatFixture;

std::string joined_deltas(test_support::RecordingWindows& w, std::uint64_t turn) {
    std::string text;
    for (const auto& d : w.of(event::chat_delta)) {
        if (d["id"] == turn) text += d["delta"].get<std::string>();
    }
    return text;
}

class ChatModel : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(Language::it);
        ASSERT_TRUE(fs::exists(test::llama_server_binary())) << "run scripts/build-llama-server";
        model_ = test::write_tiny_model(f_.dir / "models" / "tiny.gguf");
        ASSERT_FALSE(model_.empty());
        ASSERT_TRUE(log::init_logging(f_.dir / "logs", platform::open_log_file));
    }
    void TearDown() override {
        if (f_.llm) run_task(f_.rt, shutdown_llama_server(*f_.llm));
    }
    // A runtime on the real server; the context size decides what overflows.
    void use_model(std::uint32_t ctx) {
        f_.llm = std::make_unique<LlmRuntime>(f_.rt, test::real_server_options(f_.dir.path(), model_, ctx));
        f_.app = std::make_shared<ChatApp>(f_.rt, *f_.llm, f_.windows);
        f_.app->model_ready = [] { return true; };
        f_.app->settings = [] {
            Config c;
            c.chat.max_tokens = 24;  // the tiny model spells one byte per token
            return c;
        };
        fill_default_seams(*f_.app);
    }

    ChatFixture f_{false};
    fs::path model_;
};

TEST_F(ChatModel, ConversationStreamsPiecesAndEndsOnce) {
    use_model(4096);
    const auto turn = chat_send(f_.app, "ciao, raccontami qualcosa di bello");
    ASSERT_TRUE(turn);
    const auto done = f_.windows.done_of(*turn, 600s);
    ASSERT_TRUE(done);
    if ((*done)["error"].is_null()) {
        const std::string text = (*done)["text"];
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('*'), std::string::npos);
        // The bubble saw the same text, piece by piece, trimmed at the end.
        const std::string deltas = joined_deltas(f_.windows, *turn);
        EXPECT_NE(deltas.find(text), std::string::npos) << deltas;
        std::lock_guard lock(f_.app->conversation.mutex);
        ASSERT_EQ(f_.app->conversation.history.size(), 1u);
        EXPECT_EQ(f_.app->conversation.history[0].answer, text);
    } else {
        // Random weights may say nothing at all: then the designed sentence, and no history.
        EXPECT_EQ((*done)["error"], "Non mi viene niente da dire: prova a chiedermelo in un altro modo.");
    }
    EXPECT_EQ(f_.windows.of(event::chat_done).size(), 1u);
    EXPECT_EQ(f_.llm->busy.load(), 0u);
}

// The first message starts the server: the bubble says the brain is being
// switched on instead of showing "…" alone, and says nothing more once the
// answer streams; the turn ends with its answer (or the designed error).
TEST_F(ChatModel, AFirstMessageSaysTheBrainIsSwitchingOn) {
    use_model(4096);
    f_.app->wait_check = 10ms;
    std::mutex mutex;
    std::vector<std::string> said;
    f_.app->pet.say = [&](const std::string& text, ChatPet::Mood, std::optional<std::uint32_t>) {
        std::lock_guard lock(mutex);
        said.push_back(text);
    };
    const auto turn = chat_send(f_.app, "ciao come stai?");
    ASSERT_TRUE(turn);
    const auto done = f_.windows.done_of(*turn, 600s);
    ASSERT_TRUE(done);
    const std::string end = (*done)["error"].is_null() ? (*done)["text"].get<std::string>()
                                                         : (*done)["error"].get<std::string>();
    // The bubble says the end just after the bar hears it.
    const auto lines = [&] {
        std::lock_guard lock(mutex);
        return said;
    };
    ASSERT_TRUE(test::wait_until([&] { return !lines().empty() && lines().back() == end; }, 60s));
    EXPECT_EQ(lines(), (std::vector<std::string>{"…", "Sto accendendo il mio cervello: un attimo…", end}));
}

TEST_F(ChatModel, WarmUpStartsTheServerBeforeTheFirstMessage) {
    use_model(4096);
    ASSERT_TRUE(run_task(f_.rt, open_chat_bar(f_.app)));
    ASSERT_TRUE(test::wait_until([&] { return f_.llm->busy.load() == 0 && f_.llm->chat_last.load(); }, 600s));
    ASSERT_TRUE(test::wait_until(
        [&] {
            auto guard = f_.llm->server_lock.try_lock();
            return guard.owns() && f_.llm->server_slot() != nullptr;
        },
        600s));
}

TEST_F(ChatModel, ARestartedServerAnswersAfterOneRetry) {
    use_model(4096);
    // The server runs, then dies between two requests.
    auto body = chat_request_body(nlohmann::json::array({{{"role", "user"}, {"content", "x"}}}), 1, 0);
    body["stream"] = false;
    const auto first = run_task(f_.rt, llm_complete(*f_.llm, body), 600s);
    ASSERT_TRUE(first) << first.error().display();
    const pid_t pid = f_.llm->server_slot()->child->pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto turn = chat_send(f_.app, "ciao, come stai oggi?");
    ASSERT_TRUE(turn);
    const auto done = f_.windows.done_of(*turn, 600s);
    ASSERT_TRUE(done);
    // The second attempt ran on a new server; an empty answer is the model's, not a failure to reach it.
    const std::string shown = (*done)["error"].is_null() ? "" : (*done)["error"].get<std::string>();
    EXPECT_TRUE(shown.empty() || shown == "Non mi viene niente da dire: prova a chiedermelo in un altro modo.") << shown;
    ASSERT_NE(f_.llm->server_slot(), nullptr);
    EXPECT_NE(f_.llm->server_slot()->child->pid(), pid);
}

TEST_F(ChatModel, AHistoryThatOverflowsTheContextIsDropped) {
    use_model(2048);
    {
        std::lock_guard lock(f_.app->conversation.mutex);
        for (int i = 0; i < 2; ++i) push_chat_turn(f_.app->conversation.history, {std::string(900, 'q'), std::string(900, 'a'), false});
    }
    const auto turn = chat_send(f_.app, "ciao");
    ASSERT_TRUE(turn);
    ASSERT_TRUE(f_.windows.done_of(*turn, 600s));
    std::lock_guard lock(f_.app->conversation.mutex);
    // Emptied for the retry; the retried exchange may join it again.
    ASSERT_LE(f_.app->conversation.history.size(), 1u);
    if (!f_.app->conversation.history.empty()) {
        EXPECT_EQ(f_.app->conversation.history[0].question, "ciao");
    }
}

}  // namespace
}  // namespace norvik::chat
