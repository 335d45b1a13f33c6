/*
 * Checks that a card is remembered by kind and number together: note 4 is found after being added
 * twice, reminder 4 is not.
 */
#include <gtest/gtest.h>

#include "chat/conversation/created_cards.h"

namespace norvik::chat {
namespace {

TEST(CreatedCards, PairsRememberedOnce) {
    CreatedCards cards;
    remember_chat_card(cards, search::HitKind::Note, 4);
    remember_chat_card(cards, search::HitKind::Note, 4);
    EXPECT_TRUE(cards.contains(search::HitKind::Note, 4));
    EXPECT_FALSE(cards.contains(search::HitKind::Reminder, 4));
}

}  // namespace
}  // namespace norvik::chat
