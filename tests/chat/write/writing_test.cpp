/*
 * Checks how a request for help with writing is taken apart: writing_request finds the kind of
 * work, the text to work on and the target style or language. The other tests take its building
 * blocks one by one, from the words after the command to style phrases, hints of language and the
 * length limit. Targets are Italian phrases whatever the language of the message, and only
 * translation_language turns a language name into English.
 */
#include <gtest/gtest.h>

#include "chat/intent/message_text.h"
#include "chat/write/writing_cues.h"
#include "chat/write/writing_help.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

using K = WritingRequest::Kind;

// An empty text means that the request names none, as in "rendilo più breve"; no result means that
// it is no writing request. Without a target language, English text goes to Italian and the
// Italian text to English. The two long "riassumi" cases differ in what follows: a passage is
// summarised as it stands, while "la fattura di marzo" points at something elsewhere and is left
// alone. Composing keeps the whole instruction, less a greeting before it.
TEST(WritingRequest, RulesInOrder) {
    struct Case {
        const char* message;
        bool document;
        std::optional<WritingRequest> out;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"riscrivi in modo più formale: ci vediamo alle 9", false,
              WritingRequest{K::Rewrite, "ci vediamo alle 9", "più formale"}},
             {"rendilo più breve", false, WritingRequest{K::Rewrite, "", "più breve e conciso"}},
             {"rendilo", false, std::nullopt},
             {"riscrivilo meno formale", false, WritingRequest{K::Rewrite, "", "più informale e amichevole"}},
             {"accorcialo: la riunione di domani è spostata", false,
              WritingRequest{K::Rewrite, "la riunione di domani è spostata", "più breve e conciso"}},
             {"migliora questa frase", false, WritingRequest{K::Rewrite, "", "più chiaro e scorrevole"}},
             {"allungalo", false, WritingRequest{K::Rewrite, "", "più lungo e dettagliato"}},
             {"make it longer please", false, WritingRequest{K::Rewrite, "", "più lungo e dettagliato"}},
             {"traduci in inglese: Ciao, come stai?", false, WritingRequest{K::Translate, "Ciao, come stai?", "inglese"}},
             {"translate: thank you for the help", false, WritingRequest{K::Translate, "thank you for the help", "italiano"}},
             {"traduci: buongiorno a tutti", false, WritingRequest{K::Translate, "buongiorno a tutti", "inglese"}},
             {"traducilo in francese", true, std::nullopt},
             {"traducilo in francese", false, WritingRequest{K::Translate, "", "francese"}},
             {"traduci la fattura", false, std::nullopt},
             {"riassumi questo", false, std::nullopt},
             {"riassumi: breve", false, WritingRequest{K::Summary, "breve", ""}},
             {"riassumi Il consiglio ha approvato il bilancio e nominato il nuovo tesoriere", false,
              WritingRequest{K::Summary, "Il consiglio ha approvato il bilancio e nominato il nuovo tesoriere", ""}},
             {"riassumi la fattura di marzo che mi hanno mandato ieri sera tardi", false, std::nullopt},
             {"scrivi una mail al capo per chiedere ferie", false,
              WritingRequest{K::ComposeMail, "scrivi una mail al capo per chiedere ferie", ""}},
             {"Ciao! scrivi un biglietto di auguri", false,
              WritingRequest{K::ComposeMessage, "scrivi un biglietto di auguri", ""}},
             {"scrivi a mia sorella che arrivo tardi", false,
              WritingRequest{K::ComposeMessage, "scrivi a mia sorella che arrivo tardi", ""}},
             {"write to Anna that I'm late", false, WritingRequest{K::ComposeMessage, "write to Anna that I'm late", ""}},
             {"scrivi la tua opinione", false, std::nullopt},
             {"correggi: ho andato al mare", false, WritingRequest{K::Proofread, "ho andato al mare", ""}},
             {"fix the typos in this text: teh cat", false, WritingRequest{K::Proofread, "in this text: teh cat", ""}},
             {"che tempo fa", false, std::nullopt},
         }) {
        EXPECT_EQ(writing_request(c.message, c.document), c.out) << c.message;
    }
}

// The lead-in of fillers, style and language is dropped and the rest is the text. The flag tells
// whether a colon closed that lead-in: "in inglese" gives an empty text without one. A style must
// match as a whole word, so "formalmente il testo" stays complete, and quotes holding nothing but
// dots count as no text.
TEST(WritingTextAfterCommand, FillersLanguagesStylesAndQuotes) {
    struct Case {
        const char* rest;
        const char* text;
        bool colon;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"in modo più formale: grazie di tutto", "grazie di tutto", true},
             {"il seguente testo «Ci vediamo domani»", "Ci vediamo domani", false},
             {"in inglese", "", false},
             {" meno prolisso, please: ok", "ok", true},
             {"meno verboso", "verboso", false},
             {"meno male che", "male che", false},
             {"dall'inglese: hello", "hello", true},
             {"formalmente il testo", "formalmente il testo", false},
             {"  \u201C...\u201D ", "", false},
         }) {
        const auto got = writing_text_after_command(c.rest);
        EXPECT_EQ(got.text, c.text) << c.rest;
        EXPECT_EQ(got.colon, c.colon) << c.rest;
    }
}

// "Less" turns a style into its opposite by a table: "less verbose" becomes shorter, while "meno
// breve" has no entry and gives nothing. The limit shows in the last two cases: six letters and
// "formale" are seven words and fail, five letters and "formale" are six and pass.
TEST(StyleTargetPhrase, SixWordsAtMostAndTheLessTable) {
    const auto phrase = [](const char* t) {
        // Normalized first, as the rules expect it, and kept in a variable so that the words can
        // refer into it during the call.
        const std::string normal = normalize_for_intent(t);
        const Words w = split_words(normal);
        return style_target_phrase(w);
    };
    EXPECT_EQ(phrase("piu breve"), "più breve e conciso");
    EXPECT_EQ(phrase("meno formale"), "più informale e amichevole");
    EXPECT_EQ(phrase("less verbose"), "più breve e conciso");
    EXPECT_EQ(phrase("make it longer"), "più lungo e dettagliato");
    EXPECT_EQ(phrase("piu lungo"), "più lungo e dettagliato");
    EXPECT_EQ(phrase("meno breve"), std::nullopt);
    EXPECT_EQ(phrase("a b c d e f formale"), std::nullopt);
    EXPECT_EQ(phrase("a b c d e formale"), "più formale");
}

TEST(Cues, ReferentsLanguagesAndEnglish) {
    for (const char* yes : {"questo", "la fattura", "l'ultima bolletta", "it", "my last invoice", "that one"}) {
        EXPECT_TRUE(has_referent_word(yes)) << yes;
    }
    // An article needs a fitting word after it: "la fattura" points at something, "the the" does
    // not.
    for (const char* no : {"Ciao a tutti, ci vediamo domani", "", "the the"}) EXPECT_FALSE(has_referent_word(no)) << no;
    const std::vector<std::string_view> w{"translate", "it", "into", "german", "in", "french"};
    // With two pairs in the sentence the first one counts, "into german" before "in french". The
    // parentheses round the expected pair keep the macro from splitting it at its commas.
    EXPECT_EQ(target_language_after_preposition(w), (std::pair<std::string_view, std::string_view>{"into", "german"}));
    EXPECT_EQ(target_language_after_preposition(std::vector<std::string_view>{"in", "breve"}), std::nullopt);
    EXPECT_TRUE(looks_english("thank you for the help"));
    // A single English word in an Italian sentence is not enough.
    EXPECT_FALSE(looks_english("grazie per l'aiuto, you"));
    EXPECT_TRUE(is_filler_word("Thanks!"));
    EXPECT_FALSE(is_filler_word("grazie"));
}

TEST(ClipWritingText, CountsCharacters) {
    // Both views point into temporary strings, which live until the comparison is done.
    EXPECT_EQ(clip_writing_text(std::string(4000, 'a')), (std::pair<std::string_view, bool>{std::string(4000, 'a'), false}));
    // This one needs a name, because the view in the result is read in later statements.
    const std::string longer(4001, 'a');
    const auto cut = clip_writing_text(longer);
    EXPECT_EQ(cut.first.size(), 4000u);
    EXPECT_TRUE(cut.second);
    std::string accented;
    // Each letter takes two bytes in UTF-8, so 4000 of them are 8000 bytes and still must not be
    // cut: the limit counts characters.
    for (int i = 0; i < 4000; ++i) accented += "\u00E8";
    EXPECT_FALSE(clip_writing_text(accented).second);
    EXPECT_EQ(clip_writing_text(""), (std::pair<std::string_view, bool>{"", false}));
}

TEST(TranslationLanguage, EnglishNameWithAnEnglishUi) {
    {
        LanguageOverride it(Language::it);
        EXPECT_EQ(translation_language("tedesco"), "tedesco");
    }
    LanguageOverride en(Language::en);
    EXPECT_EQ(translation_language("tedesco"), "German");
    // The lookup is exact: a capital letter or an unknown name finds no entry, and the name is
    // returned as it came.
    EXPECT_EQ(translation_language("Tedesco"), "Tedesco");
    EXPECT_EQ(translation_language("klingon"), "klingon");
}

}  // namespace
}  // namespace norvik::chat
