/*
 * Pins the text sent to the model when a document is classified: the system prompt, the user
 * message, the answer schema and the request body, in Italian and English. Expected values are
 * written out in full or as byte counts, so a change of wording in the prompt or the schema needs
 * new figures here. The pieces are checked alone first, then joined: the message list and the body
 * are compared with what system_prompt and answer_schema return. Where a call takes no language
 * argument and the result depends on it, a LanguageOverride local sets the language for that test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/unicode_text.h"
#include "llm/classify/prompt.h"

namespace norvik::classify {
namespace {

using nlohmann::json;

// Keeps empty pieces, because the tests count blank lines: text that ends in a line break yields a
// last empty line, and empty text yields one empty line. For "a\nb" the first piece ends at 1,
// start moves to 2, and the search that finds nothing adds "b" and returns.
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
    // The sizes are bytes, not characters: an accented letter in UTF-8 counts as two.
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
        // Stops the test on a wrong count, since the lines are indexed next.
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[0], c.first_line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Indexes start at 0, so the blank lines are 2, 11, 22 and 24 in the numbering of the
            // failure message.
            const bool blank = i == 1 || i == 10 || i == 21 || i == 23;
            EXPECT_EQ(lines[i].empty(), blank) << "line " << i + 1;
        }
    }
    // Fourteen characters reach the first letter after the Italian category name; the English name
    // is one letter longer, hence 15 below.
    EXPECT_EQ(lines_of(system_prompt(Language::it))[3].substr(0, 14), "- \"fatture\": d");
    EXPECT_EQ(lines_of(system_prompt(Language::en))[3].substr(0, 15), "- \"invoices\": d");
}

TEST(UserMessage, LabelsInTheFolderLanguage) {
    EXPECT_EQ(user_message(Language::it, "a.pdf", "testo"), "Nome del file: a.pdf\n\nTesto del documento:\ntesto");
    // Braces in a file name must come through unchanged, not be read as a format placeholder. An
    // empty text still leaves its label.
    EXPECT_EQ(user_message(Language::en, "a {}.pdf", ""), "File name: a {}.pdf\n\nDocument text:\n");
}

TEST(ClassificationMessages, SystemThenUserWithTheTextTrimmedAndCut) {
    LanguageOverride it(Language::it);
    std::string long_text = "  \n";
    // Even positions hold one byte and odd ones two, so a cut that counted bytes would give a
    // different length from one that counts characters.
    for (int i = 0; i < 10000; ++i) long_text += i % 2 ? "\xC3\xA8" : "a";
    const json messages = classification_messages("f.pdf", long_text);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"], system_prompt(Language::it));
    EXPECT_EQ(messages[1]["role"], "user");
    const std::string user = messages[1]["content"];
    const std::string prefix = "Nome del file: f.pdf\n\nTesto del documento:\n";
    ASSERT_TRUE(user.starts_with(prefix));
    // The three leading blanks must go before the cut: cutting first would leave 5997 characters.
    // Position 5999 is odd, so the kept text ends in the two-byte letter.
    EXPECT_EQ(utf8_length(std::string_view(user).substr(prefix.size())), 6000u);
    EXPECT_TRUE(user.ends_with("a\xC3\xA8"));
    // The default json type sorts object keys, which puts "content" before "role" in the output.
    EXPECT_EQ(messages.dump().substr(0, 12), R"([{"content":)");

    EXPECT_EQ(classification_messages("f.pdf", " \t\n ")[1]["content"], prefix);
}

// The answer's content as designed, keys in their order, written compactly.
std::string designed_schema(std::string_view categories) {
    // Left open on purpose: each use appends one more constraint and the closing brace.
    const std::string nullable_string = R"({"type":["string","null"],)";
    return std::string(R"({"type":"object","properties":{"file":{"type":"array","minItems":1,"maxItems":1,)") +
           R"("items":{"type":"object","properties":{)" +
           R"("originale":{"type":"string","maxLength":255},)" +
           R"("tipo":)" + nullable_string + R"("maxLength":30},)" +
           R"("mittente":)" + nullable_string + R"("maxLength":60},)" +
           R"("data_documento":)" + nullable_string + R"("format":"date"},)" +
           R"("scadenze":{"type":"array","maxItems":6,"items":{"type":"object","properties":{)" +
           R"("data":{"type":"string","format":"date"},"descrizione":{"type":"string","maxLength":120}},)" +
           R"("required":["data","descrizione"],"additionalProperties":false}},)" +
           R"("parole_chiave":{"type":"array","minItems":3,"maxItems":6,"items":{"type":"string","maxLength":30}},)" +
           R"("riassunto":{"type":"string","maxLength":240},"nuovo_nome":{"type":"string","maxLength":80},)" +
           R"("importo":{"type":["number","null"]}},)" +
           R"("required":["originale","tipo","mittente","data_documento","scadenze","parole_chiave","riassunto",)" +
           R"("nuovo_nome","importo"],"additionalProperties":false}},)" +
           R"("categoria":{"type":"string","enum":)" + std::string(categories) + "}," +
           R"("nome_cartella":{"type":"string","maxLength":40}},)" +
           R"("required":["file","categoria","nome_cartella"],"additionalProperties":false})";
}

TEST(AnswerSchema, ThePrettyPrintedSchemaWithTheFolderLanguagesCategories) {
    struct Case {
        Language lang;
        std::size_t bytes;
        std::string enum_line;
        std::string compact_categories;
    };
    // The enum line carries its six spaces of indent and no comma after the list, so "enum" has to
    // be the last key of its object. The sizes differ by 3 because the Italian names have 40
    // letters together and the English 37.
    const Case cases[] = {
        {Language::it, 1685, R"(      "enum": ["lavoro", "viaggio", "scuola", "fatture", "personale", "altro"])",
         R"(["lavoro","viaggio","scuola","fatture","personale","altro"])"},
        {Language::en, 1682, R"(      "enum": ["work", "travel", "school", "invoices", "personal", "other"])",
         R"(["work","travel","school","invoices","personal","other"])"},
    };
    for (const auto& c : cases) {
        const std::string schema = answer_schema(c.lang);
        EXPECT_EQ(schema.size(), c.bytes);
        EXPECT_TRUE(schema.starts_with("{\n  \"type\": \"object\",\n  \"properties\": {\n")) << schema;
        EXPECT_TRUE(schema.ends_with("\n  \"additionalProperties\": false\n}")) << "no line break at the end";
        const auto lines = lines_of(schema);
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.enum_line) != lines.end()) << schema;
        for (const auto& line : lines) {
            // A line that is empty or all spaces gives npos, which the next check catches before
            // the remainder is taken.
            const std::size_t indent = line.find_first_not_of(' ');
            ASSERT_NE(indent, std::string::npos) << "no blank lines";
            EXPECT_EQ(indent % 2, 0u) << "two-space steps: " << line;
            EXPECT_EQ(line.find('\t'), std::string::npos);
        }
        // Same content, keys in the same order, as the design gives it.
        EXPECT_EQ(nlohmann::ordered_json::parse(schema).dump(), designed_schema(c.compact_categories));
    }
    std::string swapped = answer_schema(Language::it);
    const std::string it_list = R"(["lavoro", "viaggio", "scuola", "fatture", "personale", "altro"])";
    // The list is searched with a space after each comma, as the pretty-printed schema has it. If
    // it were absent, find would give npos and replace would throw, failing the test.
    swapped.replace(swapped.find(it_list), it_list.size(), R"(["work", "travel", "school", "invoices", "personal", "other"])");
    EXPECT_EQ(swapped, answer_schema(Language::en)) << "only the categories differ";
}

TEST(ClassificationSchema, TheBodyByteForByte) {
    LanguageOverride en(Language::en);
    const json messages = json::array({{{"role", "user"}, {"content", "a\"b\n\xC3\xA8"}}});
    // The seed is the largest 64-bit unsigned value, which a detour through a double would round.
    // The temperature is a float, so 0.1f shows up widened to double as 0.10000000149011612.
    const std::string body = classification_schema(messages, 0.1f, 18446744073709551615ull, 1200);
    // The quote and the line break are escaped in the body while the accented letter stays as raw
    // UTF-8. The schema goes in with its own line breaks, as answer_schema returns it.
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
        // The key with its quotes and colon is 14 characters, so at points to the first character
        // of the number, which runs up to the next comma.
        const auto at = body.find("\"temperature\":") + 14;
        return body.substr(at, body.find(',', at) - at);
    };
    EXPECT_EQ(temperature_of(0.1f), "0.10000000149011612");
    EXPECT_EQ(temperature_of(0.0f), "0.0");
    EXPECT_EQ(temperature_of(1.0f), "1.0");
    // JSON has no way to write NaN or infinity, and the writer puts null for both.
    EXPECT_EQ(temperature_of(NAN), "null");
    EXPECT_EQ(temperature_of(INFINITY), "null");
}

TEST(TruncateForPrompt, NeverSplitsACharacter) {
    // The limit counts characters: 2 keeps the letter and the whole four-byte emoji. The literal
    // is split before "b" because b is a hex digit and would be read as part of the escape.
    EXPECT_EQ(truncate_for_prompt("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(truncate_for_prompt("abc", 5), "abc");
    EXPECT_EQ(truncate_for_prompt("abc", 0), "");
}

}  // namespace
}  // namespace norvik::classify
