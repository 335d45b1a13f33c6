/*
 * Fixes which intent keyword_intent picks from the words of a message, and which messages
 * asks_to_stop_reading takes as a request for silence. Several rules can match one sentence, so
 * the table mainly guards their order and the exceptions between them. An empty result is an
 * answer too: no keyword rule has decided.
 */
#include <gtest/gtest.h>

#include "chat/intent/message_text.h"
#include "chat/keyword_phase.h"

namespace norvik::chat {
namespace {

using Q = DocumentQuestion::Kind;

// The document flag is handed on to keyword_intent and can change the result for the same kind of
// words, so it is shown in the failure message as well.
struct Case {
    const char* message;
    bool document;
    std::optional<ChatIntent> intent;
};

// Small differences decide here. "Cerca il totale" with a document is a question about it, but
// "sul pc" sends the search to the computer even then. Naming both the pc and the sorted files
// leaves the place unspecified. "Prendi nota" becomes a note when "che" and a text follow, and
// conversation in the two other forms listed.
TEST(KeywordIntent, RulesInTheirOrder) {
    for (const auto& c : std::initializer_list<Case>{
             {"ok", false, intent::Conversation{}},
             {"grazie!", false, intent::Conversation{}},
             {"ricordami domani di pagare", false, intent::Reminder{}},
             {"Ciao zirla, prendi nota", false, intent::Conversation{}},
             {"Prendi  nota: latte", false, intent::Conversation{}},
             {"prendi nota che domani piove", false, intent::Note{"domani piove"}},
             {"riscrivi in modo più formale: ci vediamo", false,
              intent::Writing{{WritingRequest::Kind::Rewrite, "ci vediamo", "più formale"}}},
             {"cosa sai fare?", false, intent::Help{}},
             {"aiuto adesso", false, intent::Help{}},
             {"help me find the invoice", false, intent::Search{SearchPlace::Unspecified}},
             {"quanto ho speso a marzo", false, intent::Spending{}},
             {"how much did it cost", false, intent::Spending{}},
             {"quanto è costata la bolletta", false, intent::Spending{}},
             {"ferma il timer", false, intent::Focus{{FocusRequest::Kind::Stop, 0}}},
             {"quanto fa 12*3+4", false, intent::Calculation{}},
             {"che giorno sarà tra 3 settimane", false, intent::Calculation{}},
             {"cerca la bolletta sul pc", false, intent::Search{SearchPlace::Pc}},
             {"cerca le fatture riordinate", false, intent::Search{SearchPlace::Archive}},
             {"cerca nel pc le fatture riordinate", false, intent::Search{SearchPlace::Unspecified}},
             {"cerca un ristorante vicino", false, intent::Conversation{}},
             {"cerca di capire", false, intent::Conversation{}},
             {"riassumi", false, intent::Document{{Q::Summary, {}}}},
             {"dove ho messo il contratto", true, intent::Search{SearchPlace::Unspecified}},
             {"traducilo in francese", true, intent::Document{{Q::Translate, "francese"}}},
             {"quando scade?", true, intent::Document{{Q::Deadlines, {}}}},
             {"cerca il totale", true, intent::Document{{Q::Question, {}}}},
             {"cerca la bolletta sul pc", true, intent::Search{SearchPlace::Pc}},
             {"chi ha vinto ieri?", false, std::nullopt},
             {"sei bravissima", false, intent::Conversation{}},
             {"you are kind", false, intent::Conversation{}},
             {"il tempo passa veloce oggi", false, intent::Conversation{}},
             {"come faccio a dormire meglio?", false, std::nullopt},
             {"trova 5 + 3", false, intent::Search{SearchPlace::Unspecified}},  // a search phrase keeps it from the calculator
         }) {
        EXPECT_EQ(keyword_intent(c.message, c.document), c.intent) << c.message << (c.document ? " [document]" : "");
    }
}

TEST(AsksToStopReading, StopWordThenOnlyCourtesyWords) {
    const auto asks = [](const char* m) {
        const std::string t = clean_message(m);
        // The cleaned string lives until the call returns, so words referring into it stay valid.
        return asks_to_stop_reading(split_words(t));
    };
    for (const char* yes : {"basta", "stop reading please", "ferma la lettura adesso", "that's enough", "Smettila, grazie!"}) {
        EXPECT_TRUE(asks(yes)) << yes;
    }
    // A stop word followed by an object, as in "basta col timer", must not silence the reading,
    // and "that" alone is only half of "that's enough".
    for (const char* no : {"basta col timer", "stop the music", "leggi", "", "that"}) EXPECT_FALSE(asks(no)) << no;
}

}  // namespace
}  // namespace norvik::chat
