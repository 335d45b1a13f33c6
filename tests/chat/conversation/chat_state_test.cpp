// The chat's records and the typed message: history bookkeeping, the file-card
// registry, the stop slot, the cleaning of a message and its topic.
#include <gtest/gtest.h>

#include "chat/conversation/chat_state.h"
#include "chat/conversation/chat_text.h"
#include "core/language.h"

namespace norvik::chat {
namespace {

// The answer is derived from the question; `doc` marks a turn that was about a document.
ChatTurn turn(const char* q, bool doc = false) { return ChatTurn{q, std::string("a-") + q, doc}; }

TEST(ChatHistory, KeepsSixDropsDocumentTurnsAndTruncates) {
    ChatConversation c;
    // The seventh turn pushes out the oldest, so the history begins at "2".
    for (const char* q : {"1", "2", "3", "4", "5", "6", "7"}) push_chat_turn(c.history, turn(q));
    ASSERT_EQ(c.history.size(), 6u);
    EXPECT_EQ(c.history.front().question, "2");

    c.history = {turn("a"), turn("b", true), turn("c")};
    forget_document_turns(c);
    ASSERT_EQ(c.history.size(), 2u);
    EXPECT_EQ(c.history[0].question, "a");
    EXPECT_EQ(c.history[1].question, "c");

    c.history = {turn("1"), turn("2"), turn("3"), turn("4"), turn("5"), turn("6")};
    // Truncating keeps the oldest turns and cuts the newest, the opposite end from the one
    // push_chat_turn drops.
    truncate_chat_history(c.history, 2);
    ASSERT_EQ(c.history.size(), 2u);
    EXPECT_EQ(c.history[1].question, "2");
    truncate_chat_history(c.history, 0);
    EXPECT_TRUE(c.history.empty());
}

TEST(FileCards, SamePathKeepsItsNumberAndTheCounterNeverRestarts) {
    FileCards cards;
    EXPECT_EQ(cards.register_path("/home/u/a.pdf"), 1);
    // Paths are normalised before the lookup, so a doubled slash or a "/./" does not give the same
    // file a second number.
    EXPECT_EQ(cards.register_path("/home//u/a.pdf"), 1);
    EXPECT_EQ(cards.register_path("/home/u/./a.pdf"), 1);
    for (int i = 2; i <= 500; ++i) EXPECT_EQ(cards.register_path("/f/" + std::to_string(i)), i);
    EXPECT_EQ(cards.size(), 500u);
    // Full: emptied, and the next number follows the counter.
    EXPECT_EQ(cards.register_path("/f/new"), 501);
    EXPECT_EQ(cards.size(), 1u);
    // Because numbers are not reused, a card from before the emptying finds nothing instead of
    // another file.
    EXPECT_FALSE(cards.find(1));
    EXPECT_EQ(cards.find(501), std::filesystem::path("/f/new"));
}

TEST(ChatStateRecord, StopSlotAndResetGeneration) {
    ChatState s;
    EXPECT_FALSE(cancel_running_answer(s));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    place_stop_flag(s, flag);
    // Cancelling sets the flag and also empties the slot, which is why a second cancel reports
    // that nothing was running.
    EXPECT_TRUE(cancel_running_answer(s));
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(cancel_running_answer(s));

    // A flag replaced by a newer one is not taken back by its old owner.
    auto old = std::make_shared<std::atomic<bool>>(false);
    auto fresh = std::make_shared<std::atomic<bool>>(false);
    place_stop_flag(s, old);
    place_stop_flag(s, fresh);
    take_back_stop_flag(s, old);
    EXPECT_TRUE(cancel_running_answer(s));
    EXPECT_TRUE(fresh->load());
    // Being replaced does not set a flag: the older owner's stays false.
    EXPECT_FALSE(old->load());

    s.with([](ChatStateData& d) { d.document = ChatDocument{"a.pdf", "x", 1, false, false}; });
    const auto before = s.generation();
    // A reset returns the new generation, so a number read before it no longer matches, and the
    // open document is forgotten with it.
    EXPECT_EQ(s.reset(), before + 1);
    EXPECT_FALSE(s.with([](ChatStateData& d) { return d.document.has_value(); }));
}

TEST(ChatText, Cleaning) {
    EXPECT_EQ(clean_chat_text("  \tciao\r\n"), "ciao");
    EXPECT_EQ(clean_chat_text(" \x01\x7f \t"), "");
    // The literal is split because a hex escape would swallow the "b" and the "d" that follow as
    // further digits. C2 85 is a control character of two bytes in UTF-8 and is removed whole,
    // while the newline inside the text stays.
    EXPECT_EQ(clean_chat_text("a\x01" "b\nc\xC2\x85" "d"), "ab\ncd");
    const std::string long_text(7000, 'x');
    EXPECT_EQ(clean_chat_text(long_text).size(), 6000u);
    // Control characters are removed before the length is limited: cutting the 6001 characters
    // first would leave only 5999.
    std::string with_controls = "\x02" + std::string(6000, 'y');
    EXPECT_EQ(clean_chat_text(with_controls).size(), 6000u);
}

TEST(ChatText, Topic) {
    struct Case {
        const char* text;
        std::optional<Category> topic;
    };
    // The topic word that comes first in the text decides, as the first two cases show with the
    // same words swapped. "busta" counts only together with "paga", and "volare" is not taken for
    // "volo".
    for (const auto& c : std::initializer_list<Case>{
             {"prima il volo poi la riunione", Category::viaggio},
             {"la riunione e poi il volo", Category::lavoro},
             {"VIAGGIO a Roma", Category::viaggio},
             {"la busta paga di marzo", Category::lavoro},
             {"una busta", std::nullopt},
             {"travelling light", Category::viaggio},
             {"volare alto", std::nullopt},
             {"l'esame di fisica", Category::scuola},
             {"pagare la bolletta", Category::fatture},
             {"ciao come stai", std::nullopt},
         }) {
        EXPECT_EQ(message_topic(c.text), c.topic) << c.text;
    }
}

TEST(ChatText, BubbleTime) {
    // 100 characters give 8000 ms, 80 for each. At that rate 10 characters would give 800 and 400
    // would give 32000, so the other two cases show the floor of 4000 and the ceiling of 20000.
    EXPECT_EQ(answer_bubble_ms(std::string(10, 'a')), 4000u);
    EXPECT_EQ(answer_bubble_ms(std::string(100, 'a')), 8000u);
    EXPECT_EQ(answer_bubble_ms(std::string(400, 'a')), 20000u);
    LanguageOverride en(Language::en);
    EXPECT_EQ(empty_message_text(), "Write me something.");
}

}  // namespace
}  // namespace norvik::chat
