// Classification against the real llama-server with the tiny random-weight model,
// through the program's own runtime: its start, key and requests. The answers
// are noise, but the grammar keeps them to the schema, so what comes back must
// parse and every limit of the parser must hold.
#include <iostream>

#include <gtest/gtest.h>

#include "core/language.h"
#include "core/log.h"
#include "platform/log_file.h"
#include "core/unicode_text.h"
#include "llm/classify/classify.h"
#include "llm/classify/prompt.h"
#include "llm/classify/runtime_model.h"
#include "llm/llm_test_support.h"
#include "support/temp_dir.h"

namespace norvik::classify {
namespace {

using nlohmann::json;

// Passes every call to the real model and keeps what went by; the first completion
// can be replaced by prose, to see the retry on a bad answer.
class Recording : public ChatModel {
public:
    // Only a reference is kept, so the inner model must outlive the recorder. Each test makes a
    // new one, because the lists only grow and are read by position.
    explicit Recording(ChatModel& inner) : inner_(inner) {}
    bool prose_first = false;
    // Successful counts only, in call order: the tests read the fixed part of the prompt at index
    // 0 and the document's text at index 1.
    std::vector<std::uint64_t> token_counts;
    std::vector<std::string> bodies;

    asio::awaitable<std::expected<ModelSettings, ClassifyError>> prepare() override { return inner_.prepare(); }
    asio::awaitable<std::expected<std::uint64_t, ClassifyError>> count_tokens(std::string text) override {
        auto count = co_await inner_.count_tokens(std::move(text));
        if (count) token_counts.push_back(*count);
        co_return count;
    }
    asio::awaitable<std::expected<std::string, ClassifyError>> complete(std::string body, std::chrono::seconds limit) override {
        // Recorded before the check below, so a size of 1 means the first completion. A body
        // answered with prose is kept too, although it never reaches the server.
        bodies.push_back(body);
        if (prose_first && bodies.size() == 1) co_return std::string("Certo! Ecco il documento: è una bolletta.");
        co_return co_await inner_.complete(std::move(body), limit);
    }

private:
    ChatModel& inner_;
};

class ClassifyWithLlama : public ::testing::Test {
protected:
    // Given to the server and used again for the token budget in the long text test, so both must
    // stay the same number.
    static constexpr std::uint32_t kContext = 8192;

    // One runtime and one server setup serve the whole suite. The folder comes first because the
    // logs, the model file and the server options all use it.
    static void SetUpTestSuite() {
        dir_ = new norvik::test::TempDir("norvik-llama");
        ASSERT_TRUE(log::init_logging(dir_->path() / "logs", platform::open_log_file));
        runtime_ = new Runtime(2, 4);
        llm_ = new LlmRuntime(*runtime_, norvik::test::real_server_options(
                                             dir_->path(),
                                             norvik::test::write_tiny_model(dir_->path() / "models" / "tiny.gguf"),
                                             kContext));
    }
    static void TearDownTestSuite() {
        // The shutdown is a task that needs the runtime still alive, so it runs before the
        // deletes, which go in reverse order of creation. The check covers a setup that stopped
        // before the model runtime was made.
        if (llm_) norvik::test::run_task(*runtime_, shutdown_llama_server(*llm_));
        delete llm_;
        delete runtime_;
        delete dir_;
        llm_ = nullptr;
        runtime_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(norvik::test::llama_server_binary()))
            << norvik::test::llama_server_binary() << " is missing: run scripts/build-llama-server";
        ASSERT_FALSE(llm_->options().model_path.empty()) << "the tiny model was not written";
    }
    // A failure shows what the server said.
    void TearDown() override {
        if (!HasFailure()) return;
        // Flushed first, so that lines still waiting to be written are in the file when it is
        // read.
        log::flush();
        const std::string text = norvik::test::read_file(dir_->path() / "logs" / "llama-server.log");
        // Keeps the last 4000 bytes: a log of 10,000 is shown from byte 6000, a shorter one whole.
        std::cerr << "---- llama-server.log (end) ----\n" << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    }

    // One classification as the tidy-up makes it: one use of the model, with
    // the permit held throughout.
    static std::expected<Classification, ClassifyError> classify(Recording& model, std::string name, std::string text) {
        // The lambda has a name because a coroutine's captures live in the closure, not in its
        // frame: a temporary closure would be gone while the task still ran. The local use lasts
        // until classify_document has finished.
        auto task = [&]() -> asio::awaitable<std::expected<Classification, ClassifyError>> {
            auto use = co_await ModelUse::begin(*llm_, false);
            co_return co_await classify_document(model, name, text);
        };
        return norvik::test::run_task(*runtime_, task(), std::chrono::seconds(600));
    }

    // Checks only what holds for any answer, since random weights make the content itself
    // unpredictable.
    static void expect_within_limits(const Classification& c, const std::string& name) {
        const Analysis& a = c.analysis;
        EXPECT_EQ(a.originale, name);
        EXPECT_LE(a.parole_chiave.size(), 8u);
        EXPECT_LE(a.scadenze.size(), 10u);
        // Counted in characters, not bytes: 240 letters like è would take 480 bytes.
        EXPECT_LE(utf8_length(a.riassunto), 240u);
        // A keyword equal to its own lower-case form was already lower case.
        for (const auto& k : a.parole_chiave) EXPECT_EQ(k, to_lower_unicode(k));
        for (const auto& d : a.scadenze) {
            EXPECT_EQ(d.data.size(), 10u);
            EXPECT_FALSE(d.descrizione.empty());
        }
        if (a.data_documento) {
            EXPECT_EQ(a.data_documento->size(), 10u);
        }
        if (a.importo_centesimi) {
            EXPECT_GE(*a.importo_centesimi, 1);
            // The amount is in hundredths, so the range is 0.01 to 1,000,000.00.
            EXPECT_LE(*a.importo_centesimi, 100'000'000);
        }
        // Collapsing white space again must change nothing, so the name arrives already collapsed.
        EXPECT_EQ(c.folder_name, collapse_white_space(c.folder_name));
    }

    static inline norvik::test::TempDir* dir_ = nullptr;
    static inline Runtime* runtime_ = nullptr;
    static inline LlmRuntime* llm_ = nullptr;
    // Built anew for each test, after the suite's setup has filled llm_, which this initializer
    // dereferences.
    RuntimeChatModel real_{*llm_};
    // Holds Italian for the whole test, which is why the expected prompt size below is worked out
    // with Language::it.
    LanguageOverride lang_{Language::it};
};

TEST_F(ClassifyWithLlama, TheAnswerParsesWithinTheLimits) {
    Recording model(real_);
    const std::string name = "bolletta marzo.pdf";
    const auto got = classify(model, name,
                              "Luce Viva S.p.A.\nBolletta n. 42 del 15/03/2024\nTotale da pagare: 123,45 euro entro il 30/04/2024.");
    ASSERT_TRUE(got) << got.error().display();
    expect_within_limits(*got, name);
    // At least two counts: the prompt without the document, then the document's text.
    ASSERT_GE(model.token_counts.size(), 2u);
    // One token per byte with this model: the fixed part of the prompt counts its bytes.
    EXPECT_EQ(model.token_counts[0], system_prompt(Language::it).size() + 1 +
                                         user_message(Language::it, name, "").size());
}

TEST_F(ClassifyWithLlama, ALongTextIsCutToTheContext) {
    Recording model(real_);
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "\xC3\xA8";  // 12,000 bytes, as many tokens
    const auto got = classify(model, "lungo.txt", text);
    ASSERT_TRUE(got) << got.error().display();
    expect_within_limits(*got, "lungo.txt");
    // A third count shows that the text was measured again after being cut.
    ASSERT_GE(model.token_counts.size(), 3u);
    // What the context leaves for the document: 8192 less the fixed prompt and the reserved
    // tokens. The whole text's 12,000 tokens can never fit.
    const std::uint64_t budget = kContext - model.token_counts[0] - kReservedTokens;
    EXPECT_EQ(model.token_counts[1], 12000u);
    // The last count belongs to the text as finally cut, so that is the one held to the budget.
    EXPECT_LE(model.token_counts.back(), budget);
    const std::string user = json::parse(model.bodies[0])["messages"][1]["content"];
    // The user message also holds the file's name, yet is shorter than the document alone was:
    // proof that the cut text was sent.
    EXPECT_LT(user.size(), 12000u);
}

// The prose stands in for the first completion only; the second goes to the real server, whose
// answer must then parse.
TEST_F(ClassifyWithLlama, AProseAnswerIsRetriedAtTemperatureZero) {
    Recording model(real_);
    model.prose_first = true;
    const auto got = classify(model, "verbale.docx", "Verbale della riunione del 3 maggio 2024.");
    ASSERT_TRUE(got) << got.error().display();
    // Exactly two: the completion answered with prose and a single retry, whose body is at index
    // 1.
    ASSERT_EQ(model.bodies.size(), 2u);
    EXPECT_EQ(json::parse(model.bodies[1])["temperature"].get<double>(), 0.0);
    expect_within_limits(*got, "verbale.docx");
}

}  // namespace
}  // namespace norvik::classify
