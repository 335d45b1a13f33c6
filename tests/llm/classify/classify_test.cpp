/*
 * Runs classify_document against a scripted model, so the prompts, token counts and retries can be
 * checked without a server. The fixture pins the language to Italian, a test loads settings,
 * answers and sometimes a token rule into the model, and classify() drives the coroutine to its
 * end. The checks then read what the model recorded, namely the texts it was asked to count, the
 * request bodies and the time limits. Since those records build up, a test with several scenarios
 * assigns a fresh ScriptedModel before the next one. The last test checks the cutting arithmetic
 * alone.
 */
#include <gtest/gtest.h>

#include "core/language.h"
#include "llm/classify/classify.h"
#include "llm/classify/prompt.h"
#include "scripted_model.h"

namespace norvik::classify {
namespace {

using nlohmann::json;
using test::run_to_end;
using test::ScriptedModel;

// The answer says originale is "x" while the tests pass another file name, which lets the first
// test prove that the name given by the caller wins.
const char* kGoodAnswer =
    R"({"file":[{"originale":"x","tipo":"fattura","mittente":"Luce Viva","data_documento":"2024-03-15","scadenze":[],)"
    R"("parole_chiave":["luce"],"riassunto":"Una bolletta.","nuovo_nome":"bolletta","importo":10}],)"
    R"("categoria":"fatture","nome_cartella":"Bollette"})";

// Takes the document text back out of a request body. The user message is messages[1] and the text
// follows the first "documento:\n", a marker of 11 bytes that has to be present for the offset to
// mean anything.
std::string user_text_of(const std::string& body) {
    const json parsed = json::parse(body);
    const std::string user = parsed["messages"][1]["content"];
    return user.substr(user.find("documento:\n") + 11);
}

double temperature_of(const std::string& body) { return json::parse(body)["temperature"].get<double>(); }

class Classify : public ::testing::Test {
protected:
    LanguageOverride lang{Language::it};
    ScriptedModel model;

    std::expected<Classification, ClassifyError> classify(const std::string& text, const std::string& name = "doc.pdf") {
        return run_to_end(classify_document(model, name, text));
    }
    // Length in characters of the fixed part of the prompt, built with the name "doc.pdf" and no
    // text. It equals the token count of that part as long as the model counts one token per
    // character, and the context sizes below are built on it.
    std::uint64_t overhead() const {
        return utf8_length(system_prompt(Language::it) + "\n" + user_message(Language::it, "doc.pdf", ""));
    }
};

TEST_F(Classify, AShortTextIsCountedOnceAndSentWhole) {
    model.answers = {std::string(kGoodAnswer)};
    const auto got = classify("  Bolletta della luce di marzo.  ");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->category, Category::fatture);
    EXPECT_EQ(got->analysis.originale, "doc.pdf");
    // One count for the fixed part and one for the trimmed text. The text fits at once, so there
    // is no further count.
    ASSERT_EQ(model.counted.size(), 2u);
    EXPECT_EQ(model.counted[0], system_prompt(Language::it) + "\nNome del file: doc.pdf\n\nTesto del documento:\n");
    EXPECT_EQ(model.counted[1], "Bolletta della luce di marzo.");
    ASSERT_EQ(model.bodies.size(), 1u);
    EXPECT_EQ(user_text_of(model.bodies[0]), "Bolletta della luce di marzo.");
    EXPECT_EQ(model.limits[0], std::chrono::seconds(300));
    const json body = json::parse(model.bodies[0]);
    EXPECT_EQ(body["max_tokens"], 1200);
    EXPECT_EQ(body["seed"], 42);
    // 0.1 held as a float becomes about 0.1000000015 as a double, hence the tolerance.
    EXPECT_NEAR(body["temperature"].get<double>(), 0.1, 1e-6);
}

TEST_F(Classify, OnlyTheFirst6000CharactersAreEverCounted) {
    // The context is far larger than the text, so the cut to 6000 comes from the fixed cap,
    // applied before counting, and not from the token budget.
    model.settings = ModelSettings{1'000'000, 0.1f, 7};
    model.answers = {std::string(kGoodAnswer)};
    ASSERT_TRUE(classify(std::string(10000, 'x')));
    ASSERT_EQ(model.counted.size(), 2u);
    EXPECT_EQ(model.counted[1].size(), 6000u);
    EXPECT_EQ(user_text_of(model.bodies[0]).size(), 6000u);
}

TEST_F(Classify, ATextOverTheBudgetIsCutInProportionAtMostFourTimes) {
    // Budget 1000 tokens; the text counts three tokens per character, so each cut
    // keeps 95 % of what the measured rate allows, and a fourth cut is never counted.
    model.settings = ModelSettings{overhead() + 1264 + 1000, 0.1f, 42};
    model.tokens = [](const std::string& t) -> std::expected<std::uint64_t, ClassifyError> {
        const auto n = utf8_length(t);
        // The fixed part begins with "Sei" and stays at one token per character, which keeps
        // overhead() valid. The full text counts 6000 * 3 = 18000 tokens, and the cut one 316 * 3
        // = 948, within the budget of 1000.
        return n > 200 && !t.starts_with("Sei") ? n * 3 : n;  // the text is dense until it is short
    };
    model.answers = {std::string(kGoodAnswer)};
    std::string text;
    // Alternates one-byte and two-byte characters, giving 6000 characters in 9000 bytes, so a cut
    // measured in bytes would give other lengths.
    for (int i = 0; i < 6000; ++i) text += i % 2 ? "\xC3\xA8" : "a";
    ASSERT_TRUE(classify(text));
    ASSERT_EQ(model.counted.size(), 3u);  // fixed part, 6000 chars, 316 chars (fits)
    // 570000000 / 1800000 is 316.67, rounded down to 316.
    EXPECT_EQ(utf8_length(model.counted[2]), 6000u * 1000 * 95 / (18000 * 100));
    EXPECT_EQ(user_text_of(model.bodies[0]), model.counted[2]);

    model = ScriptedModel{};
    // The context is set again because the fresh model has dropped the earlier settings, and the
    // reset also empties the recorded counts that are checked by index below.
    model.settings = ModelSettings{overhead() + 1264 + 1000, 0.1f, 42};
    // A text whose tokens shrink more slowly than its characters: never fits.
    const auto dense = [](std::uint64_t n) { return n * 3 + 2000; };
    model.tokens = [&](const std::string& t) -> std::expected<std::uint64_t, ClassifyError> {
        return t.starts_with("Sei") ? utf8_length(t) : dense(utf8_length(t));
    };
    model.answers = {std::string(kGoodAnswer)};
    ASSERT_TRUE(classify(text));
    ASSERT_EQ(model.counted.size(), 5u);  // fixed part + four counts of the text
    // Replays the cuts next to the recorded counts. 6000 characters count 20000 tokens and are cut
    // to 285, those count 2855 and are cut to 94, then 2282 gives 39 and 2117 gives 17. The counts
    // therefore see 6000, 285, 94 and 39 characters, and the 17 left after the last cut are sent
    // uncounted.
    std::uint64_t chars = 6000;
    for (int pass = 0; pass < 4; ++pass) {
        EXPECT_EQ(utf8_length(model.counted[1 + pass]), chars) << pass;
        chars = proportional_cut(chars, dense(chars), 1000);
    }
    EXPECT_EQ(utf8_length(user_text_of(model.bodies[0])), chars);
}

TEST_F(Classify, AContextTooSmallSendsNoTextAtAll) {
    // Room for the prompt but not for the answer's reserve: no text, still sent.
    model.settings = ModelSettings{overhead() + 500, 0.1f, 42};
    model.answers = {std::string(kGoodAnswer)};
    ASSERT_TRUE(classify("Un testo qualsiasi."));
    EXPECT_EQ(user_text_of(model.bodies[0]), "");
}

TEST_F(Classify, APromptTheContextCannotHoldIsNeverSent) {
    // The server would refuse it: the call fails before asking.
    for (const std::uint64_t context : {std::uint64_t{100}, overhead(), overhead() + kTemplateTokens}) {
        model = ScriptedModel{};
        model.settings = ModelSettings{context, 0.1f, 42};
        model.answers = {std::string(kGoodAnswer)};
        const auto got = classify("Un testo qualsiasi.");
        ASSERT_FALSE(got) << context;
        // The kind is Http although no request was made, so callers can't take that kind as proof
        // that the server was reached.
        EXPECT_EQ(got.error().kind, ClassifyErrorKind::Http);
        EXPECT_NE(got.error().text.find("non entra nel contesto"), std::string::npos) << got.error().text;
        EXPECT_TRUE(model.bodies.empty()) << context;
    }
    model = ScriptedModel{};
    // One token above the refused limit is enough, which fixes the comparison at its exact
    // boundary.
    model.settings = ModelSettings{overhead() + kTemplateTokens + 1, 0.1f, 42};
    model.answers = {std::string(kGoodAnswer)};
    EXPECT_TRUE(classify("Un testo qualsiasi."));
}

TEST_F(Classify, AnEmptyTextIsCountedOnceAndStillSent) {
    model.answers = {std::string(kGoodAnswer)};
    ASSERT_TRUE(classify(" \n\t "));
    // Whitespace trims away to nothing, yet the count of the text is still made, so the sequence
    // of calls is the same as for a real text.
    ASSERT_EQ(model.counted.size(), 2u);
    EXPECT_EQ(model.counted[1], "");
    EXPECT_TRUE(json::parse(model.bodies[0])["messages"][1]["content"].get<std::string>().ends_with("documento:\n"));
}

TEST_F(Classify, AnInvalidAnswerIsRetriedOnceAtTemperatureZero) {
    // The first answer holds no JSON at all, which is a Json error and therefore earns the second
    // attempt.
    model.answers = {std::string("Ecco: non so."), std::string(kGoodAnswer)};
    auto got = classify("Testo.");
    ASSERT_TRUE(got) << got.error().display();
    ASSERT_EQ(model.bodies.size(), 2u);
    EXPECT_NEAR(temperature_of(model.bodies[0]), 0.1, 1e-6);
    EXPECT_EQ(temperature_of(model.bodies[1]), 0.0);
    // The retry changes the temperature and keeps the seed.
    EXPECT_EQ(json::parse(model.bodies[1])["seed"], 42);

    model = ScriptedModel{};
    // Here the first failure is reported by the model itself, with the same Json kind, and is
    // retried too. The second answer is valid JSON but an array. The error returned is the one
    // from the second attempt, and there is no third.
    model.answers = {std::unexpected(ClassifyError::json("risposta senza contenuto")), std::string("[1]")};
    got = classify("Testo.");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "JSON non valido: la risposta non è un oggetto");
    EXPECT_EQ(model.bodies.size(), 2u);
}

TEST_F(Classify, OtherFailuresEndTheCallAtOnce) {
    // A good answer is queued behind the timeout, so a wrong retry would succeed and be noticed.
    model.answers = {std::unexpected(ClassifyError{ClassifyErrorKind::Timeout, "300 s"}), std::string(kGoodAnswer)};
    auto got = classify("Testo.");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ClassifyErrorKind::Timeout);
    EXPECT_EQ(model.bodies.size(), 1u);

    model = ScriptedModel{};
    // A failure while preparing stops the call before anything is counted.
    model.settings = std::unexpected(ClassifyError{ClassifyErrorKind::ModelMissing, ""});
    got = classify("Testo.");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "modello mancante");
    EXPECT_TRUE(model.counted.empty());

    model = ScriptedModel{};
    // A failure while counting stops it before anything is sent, as the empty bodies show.
    model.tokens = [](const std::string&) -> std::expected<std::uint64_t, ClassifyError> {
        return std::unexpected(ClassifyError{ClassifyErrorKind::Http, "/tokenize senza tokens"});
    };
    got = classify("Testo.");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), "errore HTTP: /tokenize senza tokens");
    EXPECT_TRUE(model.bodies.empty());
}

TEST_F(Classify, ALongFileNameLeavesLessRoomForTheText) {
    const std::string name(500, 'n');
    // overhead() assumes the 7 characters of "doc.pdf", so a name of 500 makes the fixed part 493
    // longer. At one token per character, 800 - 493 leaves 307 tokens, and the 1000 characters are
    // cut to 1000 * 307 * 95 / 100000 = 291, below the 400 checked.
    model.settings = ModelSettings{overhead() + 1264 + 800, 0.1f, 42};
    model.answers = {std::string(kGoodAnswer)};
    ASSERT_TRUE(classify(std::string(1000, 'x'), name));
    EXPECT_LT(user_text_of(model.bodies[0]).size(), 400u);
}

TEST(ProportionalCut, ExactEvenWhenTheProductsPass64Bits) {
    EXPECT_EQ(proportional_cut(6000, 18000, 1000), 316u);
    // The product 2^40 * 2^60 * 95 needs far more than 64 bits, while the result is just 95 % of
    // 2^60, rounded down. An overflow or a detour through double would not give this exact number.
    EXPECT_EQ(proportional_cut(std::uint64_t{1} << 40, std::uint64_t{1} << 40, std::uint64_t{1} << 60), 1095275429376504627u);
}

}  // namespace
}  // namespace norvik::classify
