/*
 * Covers the model-backed routing of a message without a model: the request body that would be
 * sent, and the reading of a reply back into an intent. The reply supplies only a label, so
 * details such as the note text or the timer length are taken from the user's message. The labels
 * offered in the schema are the ones the reader has to understand, and both sides are checked
 * here. A last test fixes the names used for intents in the log.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/chat_print.h"
#include "chat/intent/intent_router.h"
#include "chat/intent/model/model_requests.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

TEST(IntentFromLabel, EveryLabel) {
    struct Case {
        const char* reply;
        const char* message;
        ChatIntent intent;
    };
    // A note drops its opening phrase, so "prendi nota: latte" keeps "latte", while a message
    // without one is kept whole. If nothing but a greeting is left, the label "nota" falls back to
    // conversation. "cerca_documenti" leaves the place unspecified; only "cerca_file" settles it,
    // on the PC.
    for (const auto& c : std::initializer_list<Case>{
             {R"({"intento":"chiacchiera"})", "ciao", intent::Conversation{}},
             {R"(Certo: {"intento": "cerca_documenti"} ecco)", "la bolletta", intent::Search{SearchPlace::Unspecified}},
             {R"({"intento":"cerca_file"})", "il file", intent::Search{SearchPlace::Pc}},
             {R"({"intento":"promemoria"})", "x", intent::Reminder{}},
             {R"({"intento":" nota "})", "comprare il pane", intent::Note{"comprare il pane"}},
             {R"({"intento":"nota"})", "prendi nota: latte", intent::Note{"latte"}},
             {R"({"intento":"nota"})", "ciao zirla!", intent::Conversation{}},
             {R"({"intento":"spesa"})", "x", intent::Spending{}},
             {R"({"intento":"timer"})", "basta col timer", intent::Focus{{FocusRequest::Kind::Stop, 0}}},
             {R"({"intento":"timer"})", "timer", intent::Focus{{FocusRequest::Kind::StartConfigured, 0}}},
             {R"({"intento":"timer"})", "ciao, timer di 20 minuti", intent::Focus{{FocusRequest::Kind::StartMinutes, 20}}},
         }) {
        const auto got = intent_from_label(c.reply, c.message);
        // Has to be an ASSERT, since the next line reads the value and a failed result has none.
        ASSERT_TRUE(got) << c.reply << ": " << got.error().display();
        EXPECT_EQ(*got, c.intent) << c.reply << " / " << c.message;
    }
}

TEST(IntentFromLabel, UnusableReplies) {
    const std::string missing = "manca \"intento\"";
    EXPECT_EQ(missing.size(), 15u);
    // An absent key, a number and a null all end in the same error. Labels are compared with case,
    // so "Nota" is unknown, although blanks around a label are accepted in the table above.
    const std::pair<const char*, IntentError> cases[] = {
        {"", IntentError::nothing_to_do()},
        {"chiacchiera", IntentError::invalid_reply("niente JSON")},
        {R"({"label":"nota"})", IntentError::invalid_reply(missing)},
        {R"({"intento":3})", IntentError::invalid_reply(missing)},
        {R"({"intento":null})", IntentError::invalid_reply(missing)},
        {R"({"intento":"Nota"})", IntentError::invalid_reply("intento sconosciuto: Nota")},
        {R"({"intento":"note"})", IntentError::invalid_reply("intento sconosciuto: note")},
    };
    for (const auto& [reply, error] : cases) EXPECT_EQ(intent_from_label(reply, "x").error(), error) << reply;
}

TEST(RouterRequest, PromptByLanguageSchemaAndCut) {
    const std::string long_message(3000, 'a');
    const std::string cut = router_message(long_message);
    EXPECT_EQ(cut.size(), 1000u);
    // The first six characters take seven bytes, because the accented letter needs two in UTF-8.
    // With 994 x's that makes 1000 characters and 1001 bytes.
    EXPECT_EQ(router_message("caff\u00E8 " + std::string(1200, 'x')).size(), 1001u);  // characters, not bytes

    LanguageOverride it(Language::it);
    const auto body = router_request_body(cut);
    EXPECT_EQ(body["messages"][1]["content"], cut);
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["max_tokens"], 40);
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "intento");
    const auto& schema = body["response_format"]["json_schema"]["schema"];
    // JSON arrays compare in order, so moving a label in the schema fails here as well as renaming
    // one.
    EXPECT_EQ(schema["properties"]["intento"]["enum"],
              nlohmann::json({"chiacchiera", "cerca_documenti", "cerca_file", "promemoria", "nota", "spesa", "timer"}));
    EXPECT_EQ(schema["required"], nlohmann::json({"intento"}));
    EXPECT_EQ(schema["additionalProperties"], false);
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_TRUE(prompt.starts_with("Classifica la richiesta"));
    EXPECT_TRUE(prompt.ends_with("- timer: avviare o fermare un timer di concentrazione"));
    // Seven breaks make eight lines: the instruction and one line for each label.
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 7);

    LanguageOverride en(Language::en);
    const std::string english = router_request_body("x")["messages"][0]["content"];
    EXPECT_TRUE(english.starts_with("Classify the request the user writes"));
    // Only the descriptions are translated. The labels stay Italian in the English prompt, because
    // intent_from_label knows them in that form.
    EXPECT_NE(english.find("\n- cerca_file: looking for a file in the computer's folders (desktop, documents, downloads)\n"),
              std::string::npos);
}

TEST(IntentLogName, OneNamePerValue) {
    EXPECT_EQ(intent_log_name(intent::Search{SearchPlace::Archive}), "cerca nell'archivio");
    EXPECT_EQ(intent_log_name(intent::Search{SearchPlace::Pc}), "cerca nel PC");
    // Without a settled place the name is the bare verb. Writing and Help have names here too,
    // though the router's schema offers no label for them.
    EXPECT_EQ(intent_log_name(intent::Search{}), "cerca");
    EXPECT_EQ(intent_log_name(intent::Focus{}), "concentrazione");
    EXPECT_EQ(intent_log_name(intent::Writing{}), "scrittura");
    EXPECT_EQ(intent_log_name(intent::Help{}), "aiuto");
}

}  // namespace
}  // namespace norvik::chat
