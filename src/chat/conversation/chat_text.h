#pragma once
// The chat's handling of a typed message before any answer: the text kept,
// the pet's outfit for the message's topic, and how long the bubble shows an
// answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/category.h"

namespace norvik::chat {

inline constexpr std::size_t kMessageChars = 6000;

// Trimmed, control characters other than the line feed dropped, at most 6000
// characters kept, trimmed again. Empty means there is nothing to send.
std::string clean_chat_text(std::string_view text);

// The category of the topic word that starts earliest in the message (travel,
// work, school, bills tried in that order at one place), or none.
std::optional<Category> message_topic(std::string_view text);

// 55 ms per character plus 2500 ms, kept within 4000 to 20000 ms.
std::uint32_t answer_bubble_ms(std::string_view answer);

// "Scrivimi qualcosa." in the UI language.
std::string_view empty_message_text();

}  // namespace norvik::chat
