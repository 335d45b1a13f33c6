// Classification against the real llama-server with the tiny random-weight model:
// its answers are noise, but the grammar keeps them to the schema, so what comes
// back must parse and every limit of the parser must hold.
#include <gtest/gtest.h>

#include "core/language.h"
#include "core/unicode_text.h"
#include "curl_chat_model.h"
#include "llama_server.h"
#include "llm/classify/classify.h"
#include "llm/classify/prompt.h"
#include "scripted_model.h"
#include "support/temp_dir.h"

namespace norvik::classify {
namespace {

using nlohmann::json;

// Passes every call to the real model and keeps what went by; the first completion
// can be replaced by prose, to see the retry on a bad answer.
class Recording : public ChatModel {
public:
    explicit Recording(ChatModel& inner) : inner_(inner) {}
    bool prose_first = false;
    std::vector<std::uint64_t> token_counts;
    std::vector<std::string> bodies;

    asio::awaitable<std::expected<ModelSettings, ClassifyError>> prepare() override { return inner_.prepare(); }
    asio::awaitable<std::expected<std::uint64_t, ClassifyError>> count_tokens(std::string text) override {
        auto count = co_await inner_.count_tokens(std::move(text));
        if (count) token_counts.push_back(*count);
        co_return count;
    }
    asio::awaitable<std::expected<std::string, ClassifyError>> complete(std::string body, std::chrono::seconds limit) override {
        bodies.push_back(body);
        if (prose_first && bodies.size() == 1) co_return std::string("Certo! Ecco il documento: è una bolletta.");
        co_return co_await inner_.complete(std::move(body), limit);
    }

private:
    ChatModel& inner_;
};

class ClassifyWithLlama : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto binary = test::LlamaServer::find_binary();
        const auto maker = test::LlamaServer::find_model_maker();
        if (!binary || !maker) return;
        dir_ = new norvik::test::TempDir("norvik-llama");
        server_ = test::LlamaServer::start(*binary, *maker, dir_->path()).release();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
        server_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!test::LlamaServer::find_binary() || !test::LlamaServer::find_model_maker()) {
            GTEST_SKIP() << "llama-server or the tiny model writer is not available";
        }
        ASSERT_NE(server_, nullptr) << "llama-server did not start";
        real_ = std::make_unique<test::CurlChatModel>(server_->base_url(), server_->key(),
                                                      ModelSettings{server_->context(), 0.1f, 42});
    }

    static void expect_within_limits(const Classification& c, const std::string& name) {
        const Analysis& a = c.analysis;
        EXPECT_EQ(a.originale, name);
        EXPECT_LE(a.parole_chiave.size(), 8u);
        EXPECT_LE(a.scadenze.size(), 10u);
        EXPECT_LE(utf8_length(a.riassunto), 240u);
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
            EXPECT_LE(*a.importo_centesimi, 100'000'000);
        }
        EXPECT_EQ(c.folder_name, collapse_white_space(c.folder_name));
    }

    static inline norvik::test::TempDir* dir_ = nullptr;
    static inline test::LlamaServer* server_ = nullptr;
    std::unique_ptr<test::CurlChatModel> real_;
    LanguageOverride lang_{Language::it};
};

TEST_F(ClassifyWithLlama, TheAnswerParsesWithinTheLimits) {
    Recording model(*real_);
    const std::string name = "bolletta marzo.pdf";
    const auto got = test::run_to_end(classify_document(
        model, name, "Luce Viva S.p.A.\nBolletta n. 42 del 15/03/2024\nTotale da pagare: 123,45 euro entro il 30/04/2024."));
    ASSERT_TRUE(got) << got.error().display();
    expect_within_limits(*got, name);
    ASSERT_GE(model.token_counts.size(), 2u);
    // One token per byte with this model: the fixed part of the prompt counts its bytes.
    EXPECT_EQ(model.token_counts[0], system_prompt(Language::it).size() + 1 +
                                         user_message(Language::it, name, "").size());
}

TEST_F(ClassifyWithLlama, ALongTextIsCutToTheContext) {
    Recording model(*real_);
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "\xC3\xA8";  // 12,000 bytes, as many tokens
    const auto got = test::run_to_end(classify_document(model, "lungo.txt", text));
    ASSERT_TRUE(got) << got.error().display();
    expect_within_limits(*got, "lungo.txt");
    ASSERT_GE(model.token_counts.size(), 3u);
    const std::uint64_t budget = server_->context() - model.token_counts[0] - kReservedTokens;
    EXPECT_EQ(model.token_counts[1], 12000u);
    EXPECT_LE(model.token_counts.back(), budget);
    const std::string user = json::parse(model.bodies[0])["messages"][1]["content"];
    EXPECT_LT(user.size(), 12000u);
}

TEST_F(ClassifyWithLlama, AProseAnswerIsRetriedAtTemperatureZero) {
    Recording model(*real_);
    model.prose_first = true;
    const auto got = test::run_to_end(classify_document(model, "verbale.docx", "Verbale della riunione del 3 maggio 2024."));
    ASSERT_TRUE(got) << got.error().display();
    ASSERT_EQ(model.bodies.size(), 2u);
    EXPECT_EQ(json::parse(model.bodies[1])["temperature"].get<double>(), 0.0);
    expect_within_limits(*got, "verbale.docx");
}

}  // namespace
}  // namespace norvik::classify
