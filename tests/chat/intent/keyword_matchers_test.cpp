/*
 * Exercises the matchers that recognise a request from its words alone, with no model involved.
 * Some take the message as typed, because case and punctuation must survive into their result, and
 * others take words split from text that is already normalised. Most cases come in near pairs,
 * where one letter or one small word changes the answer, so they mark the exact edge of each word
 * list.
 */
#include <gtest/gtest.h>

#include "chat/intent/keyword_matchers.h"
#include "chat/intent/message_text.h"

namespace norvik::chat {
namespace {

// W of a text already normalised.
Words words_of(const std::string& t) { return split_words(t); }

TEST(ParseNoteRequest, PhraseConnectorAndQuotes) {
    // The phrase, a connector such as "che" or "di", and surrounding quotes or dashes are removed;
    // the rest keeps its case and final full stop, as in "Call the Bank." A phrase with nothing
    // after it is no note, and neither is "cerca la nota", where the word does not lead.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Prendi nota che domani c'\u00E8 la riunione", "domani c'\u00E8 la riunione"},
        {"nota: \u00ABlatte\u00BB", "latte"},
        {"nota:", std::nullopt},
        {"Ciao zirla, prendi nota", std::nullopt},
        {"Prendi  nota: latte", std::nullopt},  // two blanks inside the phrase as typed
        {"NOTE that: Call the Bank.", "Call the Bank."},
        {"segna: \"comprare pane\"", "comprare pane"},
        {"annota di - chiamare Ugo", "chiamare Ugo"},
        {"jot down this: il codice \u00E8 1234", "il codice \u00E8 1234"},
        {"cerca la nota", std::nullopt},
        {"annotatissimo", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_note_request(in), out) << in;
}

TEST(SearchPlace, PcWordsArchiveWordsOrNeither) {
    // Words for both places cancel out, so "cerca nel pc le fatture riordinate" stays unspecified.
    // The preposition matters as well: "in documenti" means the folder, "i documenti" just the
    // papers. "foldername" shows that some words match by their beginning.
    const std::pair<std::string, SearchPlace> cases[] = {
        {"cerca la bolletta sul pc", SearchPlace::Pc},
        {"cerca le fatture riordinate", SearchPlace::Archive},
        {"cerca nel pc le fatture riordinate", SearchPlace::Unspecified},
        {"cerca la fattura", SearchPlace::Unspecified},
        {"nella cartella download", SearchPlace::Pc},
        {"cartel", SearchPlace::Unspecified},
        {"in documenti", SearchPlace::Pc},
        {"i documenti", SearchPlace::Unspecified},
        {"foldername", SearchPlace::Pc},
        {"sistemato", SearchPlace::Archive},
        {"riordina", SearchPlace::Unspecified},
        {"", SearchPlace::Unspecified},
    };
    for (const auto& [t, place] : cases) EXPECT_EQ(search_place(words_of(t)), place) << t;
}

TEST(DocumentQuestionKind, TranslateBeforeDeadlinesBeforeSummary) {
    using K = DocumentQuestion::Kind;
    struct Case {
        const char* t;
        K kind;
        const char* language;
    };
    // The first matching kind wins, so a translation that also mentions a deadline remains a
    // translation. Languages come back under their Italian names, "french" as "francese", and
    // "inglese" is used when none is named. "translat" is long enough to match, "transl" is not.
    for (const auto& c : std::initializer_list<Case>{
             {"traducilo in tedesco", K::Translate, "tedesco"},
             {"translate it to french and tell the deadline", K::Translate, "francese"},
             {"traduci il riassunto", K::Translate, "inglese"},
             {"quando scade e fammi un riassunto", K::Deadlines, ""},
             {"riassumilo", K::Summary, ""},
             {"di cosa parla?", K::Summary, ""},
             {"what's it about", K::Summary, ""},
             {"chi lo firma", K::Question, ""},
             {"translation", K::Translate, "inglese"},
             {"translating", K::Translate, "inglese"},
             {"translat", K::Translate, "inglese"},
             {"transl", K::Question, ""},
         }) {
        // The temporary string built from c.t lives until the end of this statement, which keeps
        // the word views valid during the call.
        const auto q = document_question_kind(words_of(c.t), c.t);
        EXPECT_EQ(q.kind, c.kind) << c.t;
        EXPECT_EQ(q.language, c.language) << c.t;
    }
}

TEST(MentionsDocument, StemsAndWholeWords) {
    for (const char* yes : {"fatture", "bollettino", "invoice", "f24", "730", "cv", "docs", "attachments"}) {
        EXPECT_TRUE(mentions_document(yes)) << yes;
    }
    // "docx" fails although "docs" passes, so such short words need an exact match, and "fat" is
    // too short for the stem behind "fatture".
    for (const char* no : {"ristorante", "docx", "formale", "cud2", "tassa", "fat"}) EXPECT_FALSE(mentions_document(no)) << no;
}

TEST(ParseSearchRequest, ShortRequestsOnly) {
    // A search verb is not enough by itself. "cerca la bolletta della luce" names a document,
    // while "ristorante" is a word that mentions_document also turns down.
    const std::pair<std::string, bool> cases[] = {
        {"cerca la bolletta della luce", true},
        {"cerca un ristorante", false},
        {"cerca online il meteo", false},
        {"trova", false},
        {"trova a b c d e", false},
        {"find the contract", true},
        {"i can't find my passport", true},
        {"cercare", false},
        {"look for synonyms", false},
    };
    for (const auto& [t, yes] : cases) EXPECT_EQ(parse_search_request(t), yes) << t;
}

TEST(LooksLikeRequest, QuestionMarkOrRequestWordInThreeWords) {
    // Three words are the minimum even with a question mark, so "ciao?" fails. From there either a
    // mark or a request word is enough, and a capital as in "Potresti" does no harm.
    const std::pair<std::string, bool> cases[] = {
        {"chi ha vinto ieri?", true},
        {"ciao?", false},
        {"bel tempo oggi", false},
        {"Potresti aiutarmi adesso", true},
        {"where is Rome", true},
        {"una giornata tranquilla qui", false},
    };
    for (const auto& [m, yes] : cases) EXPECT_EQ(looks_like_request(m), yes) << m;
}

}  // namespace
}  // namespace norvik::chat
