/*
 * Covers the text helpers under the intent matchers: folding a message to a plain form, removing
 * greetings and phrases from its start, splitting it into words, and finding the JSON object in a
 * model's reply. Folding and splitting prepare text for comparison, whereas the stripping helpers
 * compare loosely but hand back the remainder as it was typed. Much of the input is beyond ASCII,
 * since byte positions and character positions differ there.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/intent/message_text.h"

namespace norvik::chat {
namespace {

TEST(NormalizeForIntent, FoldsCaseAccentsApostrophesAndSpaces) {
    // Curly apostrophes, backticks and acute accents used as apostrophes all become the plain one.
    // No-break and em spaces count as blanks, so a text made only of them becomes empty.
    const std::pair<std::string, std::string> cases[] = {
        {"  L\u2019\u00C8CO   di  Perch\u00E9 ", "l'eco di perche"},
        {"\t\u00A0 \u2003", ""},
        {"d`accordo, l\u00B4ho VISTO", "d'accordo, l'ho visto"},
        {"Stra\u00DFe \u00C6on \u00D8re", "stra\u00DFe \u00E6on \u00F8re"},  // no canonical decomposition: kept
        {"Ni\u00F1o a\u0301", "nino a"},                                     // precomposed and combining marks
        {"\u0130STANBUL", "istanbul"},  // the dot above is a combining mark
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_for_intent(in), out) << in;
}

TEST(StripLeadIn, RemovesGreetingsAndMarksOnlyAtTheStart) {
    // Lead-ins are removed repeatedly until something else comes first, which is how "okay allora
    // scusami trova" shrinks to "trova". The same mark can go or stay: the comma after "ciao" is
    // dropped, but the one in ",5 + 1" belongs to the number. A minus stays only if a number or
    // bracket follows, so "- - cerca" loses both.
    const std::pair<std::string, std::string> cases[] = {
        {"!!! ciao, ehi: puoi dimmi", ""},
        {"ciao zirla, per favore cerca la bolletta", "cerca la bolletta"},
        {"ciaone", "ciaone"},
        {"remind me!", "remind me!"},
        {"okay allora scusami trova", "trova"},
        {"ok", ""},
        {"hey, can you tell me i want to know where", "where"},
        {"sai dirmi", "dirmi"},
        {"", ""},
        // A sign or a decimal mark that starts a number or a bracket is the sum's.
        {"-5+3", "-5+3"},
        {"-(2+3)*2", "-(2+3)*2"},
        {".5 + 1", ".5 + 1"},
        {",5 + 1", ",5 + 1"},
        {"-.5*2", "-.5*2"},
        {"ciao, -5+3", "-5+3"},
        // Signs in a row, with or without spaces, belong to it too.
        {"--5", "--5"},
        {"- 5 cose", "- 5 cose"},
        {"- 2 * 3", "- 2 * 3"},
        {"  -  -(1)", "-  -(1)"},
        {"-+3", "-+3"},
        {"- - .5", "- - .5"},
        {"-cerca", "cerca"},
        {"- - cerca", "cerca"},
        {"-.", ""},
        {"... ciao", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_lead_in(in), out) << in;
}

TEST(StripPhrasePrefix, WordBoundaryUnlessTheDhraseEndsInApostropheOrColon) {
    struct Case {
        const char* text;
        const char* phrase;
        bool match;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"Nota:comprare il latte", "nota:", true},
             {"notaio", "nota", false},
             {"nota", "nota", true},
             {"NOTA bene", "nota", true},
             {"nota\u00E8", "nota", false},     // followed by a letter beyond ASCII
             {"not\u00E8", "nota", false},      // cut inside a character
             {"mi serve l'estratto", "mi serve l'", true},
             {"no", "nota", false},
             {"nota-bene", "nota", true},
         }) {
        EXPECT_EQ(strip_phrase_prefix(c.text, c.phrase), c.match) << c.text << " / " << c.phrase;
    }
}

TEST(SplitWords, AlphanumericRuns) {
    EXPECT_EQ(split_words("dov'e il file? (2024)"), (std::vector<std::string_view>{"dov", "e", "il", "file", "2024"}));
    // An underscore separates words, while a fraction sign counts as a number and forms a word by
    // itself.
    EXPECT_EQ(split_words("caff\u00E8_latte \u00BD"), (std::vector<std::string_view>{"caff\u00E8", "latte", "\u00BD"}));
    EXPECT_TRUE(split_words("?! --").empty());
}

TEST(StripLeadingWords, PhraseWordsMatchedOneByOne) {
    struct Case {
        const char* text;
        const char* phrase;
        std::optional<std::string_view> rest;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"Rendilo, pi\u00F9 breve!", "rendilo piu breve", "!"},
             {"rendilo", "rendilo piu", std::nullopt},
             {"rendilo. breve", "rendilo breve", std::nullopt},
             {"L\u2019ultima fattura", "l'ultima", " fattura"},
             {"  in   inglese: ciao", "in inglese", ": ciao"},
             {"inglesi", "inglese", std::nullopt},
         }) {
        EXPECT_EQ(strip_leading_words(c.text, c.phrase), c.rest) << c.text;
    }
}

TEST(TrimHelpers, CharsAndPunctuation) {
    EXPECT_EQ(trim_chars("\u00AB\"latte\u00BB\u201D", U'"', U'\u00AB', U'\u00BB', U'\u201C', U'\u201D'), "latte");
    EXPECT_EQ(trim_chars("\"\"", U'"', U'\u00AB', U'\u00BB', U'\u201C', U'\u201D'), "");
    EXPECT_EQ(trim_punctuation(" -- ciao, mondo!; "), "ciao, mondo");
    // The result is the text after the word, blank included, and nothing when the letters only
    // occur inside a longer word.
    EXPECT_EQ(has_word("scrivi una mail formale", "mail"), " formale");
    EXPECT_EQ(has_word("email", "mail"), std::nullopt);
}

TEST(LanguageByName, ExactNamesInEitherLanguage) {
    EXPECT_EQ(language_by_name("german"), "tedesco");
    EXPECT_EQ(language_by_name("tedesco"), "tedesco");
    // The lookup does not fold case, so callers have to pass lower-case names.
    EXPECT_EQ(language_by_name("Tedesco"), std::nullopt);
    EXPECT_EQ(language_by_name("albanian"), "albanese");
    EXPECT_EQ(language_by_name("klingon"), std::nullopt);
}

TEST(JsonObjectInReply, FirstBraceToLastBrace) {
    const auto ok = json_object_in_reply("Ecco: {\"intento\": \"nota\"} fatto");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["intento"], "nota");
    EXPECT_EQ(json_object_in_reply("   ").error(), IntentError::nothing_to_do());
    // Both braces are present but in the wrong order, which counts as having no object.
    EXPECT_EQ(json_object_in_reply("} {").error(), IntentError::invalid_reply("niente JSON"));
    EXPECT_EQ(json_object_in_reply("nessun oggetto").error(), IntentError::invalid_reply("niente JSON"));
    const auto bad = json_object_in_reply("{\"a\":}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, IntentError::Kind::InvalidReply);
    // The wording of a syntax error is left open; only its kind, some text and the fixed prefix of
    // the display are required.
    EXPECT_FALSE(bad.error().text.empty());
    EXPECT_EQ(bad.error().display().rfind("risposta del modello non valida: ", 0), 0u);
    // The brackets balance, so this is well-formed JSON and depth alone is the reason for the
    // refusal.
    const std::string deep = "{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_EQ(json_object_in_reply(deep).error(), IntentError::invalid_reply("JSON annidato oltre 128 livelli"));
}

}  // namespace
}  // namespace norvik::chat
