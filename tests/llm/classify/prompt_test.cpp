#include <gtest/gtest.h>

#include <cmath>

#include "core/unicode_text.h"
#include "llm/classify/prompt.h"

namespace norvik::classify {
namespace {

using nlohmann::json;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

TEST(SystemPrompt, TwentyFiveLinesOfTheDesignedLength) {
    struct Case {
        Language lang;
        std::size_t bytes;
        std::string first_line;
    };
    const Case cases[] = {
        {Language::it, 3549,
         "Sei un archivista preciso. Ricevi il nome e il testo di UN documento e rispondi SOLO con un oggetto JSON conforme allo schema."},
        {Language::en, 3464,
         "You are a precise archivist. You receive the name and the text of ONE document and answer ONLY with a JSON object that matches the schema."},
    };
    for (const auto& c : cases) {
        const std::string& prompt = system_prompt(c.lang);
        EXPECT_EQ(prompt.size(), c.bytes);
        EXPECT_FALSE(prompt.ends_with('\n'));
        const auto lines = lines_of(prompt);
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[0], c.first_line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool blank = i == 1 || i == 10 || i == 21 || i == 23;
            EXPECT_EQ(lines[i].empty(), blank) << "line " << i + 1;
        }
    }
    EXPECT_EQ(lines_of(system_prompt(Language::it))[3].substr(0, 14), "- \"fatture\": d");
    EXPECT_EQ(lines_of(system_prompt(Language::en))[3].substr(0, 15), "- \"invoices\": d");
}

TEST(UserMessage, LabelsInTheFolderLanguage) {
    EXPECT_EQ(user_message(Language::it, "a.pdf", "testo"), "Nome del file: a.pdf\n\nTesto del documento:\ntesto");
    EXPECT_EQ(user_message(Language::en, "a {}.pdf", ""), "File name: a {}.pdf\n\nDocument text:\n");
}

TEST(ClassificationMessages, SystemThenUserWithTheTextTrimmedAndCut) {
    LanguageOverride it(Language::it);
    std::string long_text = "  \n";
    for (int i = 0; i < 10000; ++i) long_text += i % 2 ? "\xC3\xA8" : "a";
    const json messages = classification_messages("f.pdf", long_text);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"], system_prompt(Language::it));
    EXPECT_EQ(messages[1]["role"], "user");
    const std::string user = messages[1]["content"];
    const std::string prefix = "Nome del file: f.pdf\n\nTesto del documento:\n";
    ASSERT_TRUE(user.starts_with(prefix));
    EXPECT_EQ(utf8_length(std::string_view(user).substr(prefix.size())), 6000u);
    EXPECT_TRUE(user.ends_with("a\xC3\xA8"));
    EXPECT_EQ(messages.dump().substr(0, 12), R"([{"content":)");

    EXPECT_EQ(classification_messages("f.pdf", " \t\n ")[1]["content"], prefix);
}

TEST(AnswerSchema, ThePrettyPrintedSchemaWithTheFolderLanguagesCategories) {
    const std::string it = answer_schema(Language::it);
    const std::string en = answer_schema(Language::en);
    EXPECT_EQ(it.size(), 1709u);
    EXPECT_EQ(en.size(), 1706u);
    EXPECT_NE(it.find(R"("enum": ["lavoro", "viaggio", "scuola", "fatture", "personale", "altro"])"), std::string::npos);
    EXPECT_NE(en.find(R"("enum": ["work", "travel", "school", "invoices", "personal", "other"])"), std::string::npos);
    const json schema = json::parse(it);
    EXPECT_EQ(schema["required"], json({"file", "categoria", "nome_cartella"}));
    EXPECT_EQ(schema["properties"]["file"]["items"]["required"],
              json({"originale", "tipo", "mittente", "data_documento", "scadenze", "parole_chiave", "riassunto",
                    "nuovo_nome", "importo"}));
    EXPECT_EQ(schema["properties"]["file"]["items"]["properties"]["riassunto"]["maxLength"], 240);
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_TRUE(it.starts_with("{\n  \"type\": \"object\",\n  \"properties\": {\n"));
}

TEST(ClassificationSchema, TheBodyByteForByte) {
    LanguageOverride en(Language::en);
    const json messages = json::array({{{"role", "user"}, {"content", "a\"b\n\xC3\xA8"}}});
    const std::string body = classification_schema(messages, 0.1f, 18446744073709551615ull, 1200);
    const std::string expected =
        R"({"messages":[{"content":"a\"b\n)" "\xC3\xA8" R"(","role":"user"}],"response_format":{"type":"json_schema","json_schema":{"name":"classificazione","strict":true,"schema":)" +
        answer_schema(Language::en) +
        R"(}},"temperature":0.10000000149011612,"seed":18446744073709551615,"max_tokens":1200,"cache_prompt":true,"stream":false})";
    EXPECT_EQ(body, expected);
    const json parsed = json::parse(body);
    EXPECT_EQ(parsed["response_format"]["json_schema"]["schema"], json::parse(answer_schema(Language::en)));
}

TEST(ClassificationSchema, TemperatureAsWrittenByTheJsonWriter) {
    const json messages = json::array();
    const auto temperature_of = [&](float t) {
        const std::string body = classification_schema(messages, t, 1, 1);
        const auto at = body.find("\"temperature\":") + 14;
        return body.substr(at, body.find(',', at) - at);
    };
    EXPECT_EQ(temperature_of(0.1f), "0.10000000149011612");
    EXPECT_EQ(temperature_of(0.0f), "0.0");
    EXPECT_EQ(temperature_of(1.0f), "1.0");
    EXPECT_EQ(temperature_of(NAN), "null");
    EXPECT_EQ(temperature_of(INFINITY), "null");
}

TEST(TruncateForPrompt, NeverSplitsACharacter) {
    EXPECT_EQ(truncate_for_prompt("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(truncate_for_prompt("abc", 5), "abc");
    EXPECT_EQ(truncate_for_prompt("abc", 0), "");
}

}  // namespace
}  // namespace norvik::classify
