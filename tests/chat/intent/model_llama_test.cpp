// The router and the reminder fallback against the real llama-server with the
// tiny random-weight model: its answers are noise, but the grammar holds them
// to the schemas, so every reply must read back into an intent or a designed
// refusal, through the same one-permit request the chat uses.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/intent/intent_router.h"
#include "chat/intent/model/model_requests.h"
#include "chat/intent/reminder_model.h"
#include "core/language.h"
#include "core/log.h"
#include "platform/log_file.h"
#include "llm/llm_runtime.h"
#include "llm/requests.h"
#include "llm_test_support.h"
#include "support/temp_dir.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;

// One server for both cases: a start with its model load and warm-up costs
// more than the questions. It runs on one thread, since a pool spinning
// beside other busy work crawls and the tiny model gains nothing from more.
class ModelIntentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("norvik-intent-llama");
        rt_ = new Runtime(2, 4);
        ASSERT_TRUE(log::init_logging(dir_->path() / "logs", platform::open_log_file));
        // The reminder prompt is ~1,300 one-byte tokens.
        llm_ = new LlmRuntime(*rt_, test::real_server_options(dir_->path(),
                                                              test::write_tiny_model(dir_->path() / "models" / "tiny.gguf"),
                                                              4096, 60s));
    }
    static void TearDownTestSuite() {
        if (llm_) run_task(*rt_, shutdown_llama_server(*llm_));
        delete llm_;
        delete rt_;
        delete dir_;
        llm_ = nullptr;
        rt_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::llama_server_binary()))
            << test::llama_server_binary() << " is missing: run scripts/build-llama-server";
        ASSERT_TRUE(llm_ && !llm_->options().model_path.empty()) << "the tiny model was not written";
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline Runtime* rt_ = nullptr;
    static inline LlmRuntime* llm_ = nullptr;
};

// The tiny model spells one byte per token, so the designed answer limits (40
// tokens for a label, 120 for a reminder) may cut its answers; these tests give
// it room where they look at what the grammar lets through.
nlohmann::json with_room(nlohmann::json body, std::uint32_t tokens) {
    body["max_tokens"] = tokens;
    return body;
}

bool is_router_intent(const ChatIntent& intent) {
    return std::holds_alternative<intent::Conversation>(intent) || std::holds_alternative<intent::Search>(intent) ||
           std::holds_alternative<intent::Reminder>(intent) || std::holds_alternative<intent::Note>(intent) ||
           std::holds_alternative<intent::Spending>(intent) || std::holds_alternative<intent::Focus>(intent);
}

// Each question is asked twice with the same prompt, so the second answer
// comes from the server's prompt cache: a busy machine pays for the prompt once.
TEST_F(ModelIntentTest, RouterRepliesReadAsOneOfTheSevenLabels) {
    LanguageOverride it(Language::it);
    const std::string cut = router_message("chi ha vinto ieri?");
    const auto reply = run_task(*rt_, llm_complete(*llm_, with_room(router_request_body(cut), 64)), 400s);
    ASSERT_TRUE(reply) << reply.error().display();
    const auto intent = intent_from_label(*reply, cut);
    ASSERT_TRUE(intent) << *reply << ": " << intent.error().display();
    EXPECT_TRUE(is_router_intent(*intent)) << *reply;

    // The whole road with the designed limit: a cut label also ends as a router intent.
    const ChatIntent routed = run_task(*rt_, route_with_model(*llm_, "chi ha vinto ieri?", true), 400s);
    EXPECT_TRUE(is_router_intent(routed));
    EXPECT_EQ(run_task(*rt_, route_with_model(*llm_, std::string(3000, 'a'), false)), ChatIntent(intent::Conversation{}));
    EXPECT_EQ(llm_->busy.load(), 0u);
}

TEST_F(ModelIntentTest, ReminderFallbackGivesARequestOrADesignedRefusal) {
    LanguageOverride it(Language::it);
    const LocalDateTime now = local_now();
    const std::string message = "ricordami venerdì prossimo di chiamare Ferlini";
    const auto reply = run_task(*rt_, llm_complete(*llm_, with_room(ask_model_for_reminder(message, now.date), 400)), 400s);
    ASSERT_TRUE(reply) << reply.error().display();
    const auto object = nlohmann::json::parse(*reply, nullptr, false);
    ASSERT_TRUE(object.is_object()) << *reply;
    EXPECT_TRUE(object.contains("data") && object.contains("ora") && object.contains("testo")) << *reply;
    const auto parsed = parse_model_reminder(*reply, now.date);
    if (parsed) {
        EXPECT_GE(parsed->date, now.date);
        EXPECT_FALSE(parsed->text.empty());
    } else {
        EXPECT_NE(parsed.error().kind, IntentError::Kind::Recurring) << parsed.error().display();
    }

    // With the designed limit the answer may be cut: then it is an invalid reply, never a crash.
    const ReminderOutcome whole = run_task(*rt_, reminder_from_model(*llm_, message, now), 400s);
    if (const auto* error = std::get_if<IntentError>(&whole)) {
        EXPECT_NE(error->kind, IntentError::Kind::Recurring);
    }
    if (const auto* request = std::get_if<ReminderRequest>(&whole)) {
        EXPECT_GE(request->date, now.date);
    }
}

}  // namespace
}  // namespace norvik::chat
