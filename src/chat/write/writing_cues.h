#pragma once
// Help with the user's own texts: recognising a request to compose, correct,
// rewrite, summarise or translate, and the cues those rules rely on (the text
// after the command, the style asked for, the language named, English or not).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "chat/intent/chat_intent.h"
#include "chat/intent/keyword_matchers.h"

namespace norvik::chat {

struct WritingText {
    std::string text;    // as the user wrote it; empty when no letter or digit is left
    bool colon = false;  // the text was introduced by a colon
};

// The text to work on after a writing command and its modifiers ("in modo più
// formale: grazie di tutto" gives "grazie di tutto" with the colon flag).
WritingText writing_text_after_command(std::string_view rest);

// The same, under the name the chat conversation knows it by.
inline WritingText parse_rewrite_style(std::string_view rest) { return writing_text_after_command(rest); }

// The Italian style phrase a rewrite asks for, from the first six normalised words.
std::optional<std::string_view> style_target_phrase(std::span<const std::string_view> words);

// True when the first words point at something already there ("questo", "la fattura").
bool has_referent_word(std::string_view text);

// The first pair "in"/"to"/"into" + a language name among the normalised words.
std::optional<std::pair<std::string_view, std::string_view>> target_language_after_preposition(
    std::span<const std::string_view> words);

// At least two common English function words.
bool looks_english(std::string_view text);

// One of the English words "and", "for", "the", "please", "thanks", "you", "are", "hello".
bool is_filler_word(std::string_view text);

// The writing rules on a message as typed; `has_document` tells whether a
// document is attached to the chat. None when the message is no writing request.
std::optional<WritingRequest> writing_request(std::string_view message, bool has_document);

}  // namespace norvik::chat
